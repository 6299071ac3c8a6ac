// The proxy the transport uses when none is named: the desktop's settings as
// libproxy reads them (the environment, GNOME's GSettings through the keyfile
// back end in a folder of the test's own), with Debian's tinyproxy standing
// between the transport and the test office.
#include "common/FailureKinds.h"
#include "support/TestMain.h"
#include "support/TinyProxy.h"
#include "tools/testpeers/TestPki.h"
#include "tools/testpeers/TlsTestServer.h"
#include "transport/SystemProxy.h"
#include "transport/THTTPReqResp.h"
#include "transport/TransportFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cto;
using namespace cto::test;

namespace {

const std::string kTarget = "/TULVA/services/ServicioXmlTurismo?";

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
// What a GNOME session sets; libproxy 0.4 reads GNOME's settings when
// DESKTOP_SESSION says so.
const char* const kDesktopVariables[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GSETTINGS_BACKEND",
                                         "XDG_CONFIG_HOME"};

} // namespace

class TestSystemProxy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void answersLibcurlCanUse_data();
    void answersLibcurlCanUse();
    void surveyGoesAsTheDesktopSays_data();
    void surveyGoesAsTheDesktopSays();
    void officeIsVerifiedThroughTheProxyAsWithout();
    void proxyAsksForCredentials_data();
    void proxyAsksForCredentials();
    void proxyFailuresNameTheProxy();

private:
    // GNOME's proxy settings, as gsettings would store them in the keyfile back end.
    void setGnomeSettings(const QString& keyfile);
    std::unique_ptr<THTTPReqResp> transportFor(const TlsTestServer& server) const;

    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<QTemporaryDir> settings_;
};

void TestSystemProxy::initTestCase() {
    cleanup();
    pki_ = std::make_unique<TestPki>();
    QVERIFY2(TinyProxy().running(), "tinyproxy is needed (scripts/install-deps.sh)");
}

void TestSystemProxy::cleanup() {
    for (const char* name : kProxyVariables)
        qunsetenv(name);
    for (const char* name : kDesktopVariables)
        qunsetenv(name);
    settings_.reset();
}

void TestSystemProxy::setGnomeSettings(const QString& keyfile) {
    settings_ = std::make_unique<QTemporaryDir>();
    const QString folder = settings_->filePath(QStringLiteral("glib-2.0/settings"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/keyfile"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(keyfile.toUtf8());
    file.close();
    qputenv("XDG_CONFIG_HOME", settings_->path().toUtf8());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("DESKTOP_SESSION", "gnome");
}

std::unique_ptr<THTTPReqResp> TestSystemProxy::transportFor(const TlsTestServer& server) const {
    auto transport = std::make_unique<THTTPReqResp>();
    transport->setURL(server.url(kTarget));
    transport->TrustedAuthorities = pki_->caCertificatePath();
    return transport;
}

void TestSystemProxy::answersLibcurlCanUse_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("curlProxy");
    QTest::newRow("direct") << QStringList{"direct://"} << "";
    QTest::newRow("an HTTP proxy, the fallback after it left")
        << QStringList{"http://proxy.example:3128", "direct://"} << "http://proxy.example:3128";
    QTest::newRow("credentials kept") << QStringList{"http://ana:se%40creto@proxy.example:8080"}
                                      << "http://ana:se%40creto@proxy.example:8080";
    QTest::newRow("SOCKS of no version: SOCKS 5, names resolved there")
        << QStringList{"socks://gw.example:1080"} << "socks5h://gw.example:1080";
    QTest::newRow("SOCKS 4 as it is")
        << QStringList{"SOCKS4://gw.example:1080"} << "SOCKS4://gw.example:1080";
    QTest::newRow("a PAC script it could not run, then a proxy")
        << QStringList{"pac+http://wpad.example/proxy.pac", "wpad://", "http://proxy.example:3128"}
        << "http://proxy.example:3128";
    QTest::newRow("nothing usable: direct")
        << QStringList{"pac+http://wpad.example/p.pac", "ftp://x:21"} << "";
    QTest::newRow("no answer: direct") << QStringList{} << "";
}

void TestSystemProxy::answersLibcurlCanUse() {
    QFETCH(QStringList, answers);
    QFETCH(QString, curlProxy);
    std::vector<std::string> list;
    for (const QString& answer : answers)
        list.push_back(answer.toStdString());
    QCOMPARE(QString::fromStdString(http::curlProxyOf(list)), curlProxy);
}

void TestSystemProxy::surveyGoesAsTheDesktopSays_data() {
    // In the texts: {proxy} tinyproxy's port on 127.0.0.1, {gone} a port where no proxy is.
    QTest::addColumn<QString>("environment"); // NAME=value lines
    QTest::addColumn<QString>("gnome");       // GNOME's settings; empty: not a GNOME session
    QTest::addColumn<bool>("named");          // the transport names tinyproxy as its Proxy
    QTest::addColumn<bool>("throughProxy");
    // GNOME's own list of hosts to ignore holds 127.0.0.0/8, where the office is.
    const QString gnomeManual = QStringLiteral("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n"
                                               "[system/proxy/https]\nhost='127.0.0.1'\nport=%1\n");
    const QString viaProxy = gnomeManual.arg(QStringLiteral("{proxy}"));
    QTest::newRow("environment: https_proxy") << "https_proxy=http://127.0.0.1:{proxy}"
                                              << "" << false << true;
    QTest::newRow("environment: HTTPS_PROXY") << "HTTPS_PROXY=http://127.0.0.1:{proxy}"
                                              << "" << false << true;
    // libproxy reads neither; libcurl does.
    QTest::newRow("environment: ALL_PROXY") << "ALL_PROXY=http://127.0.0.1:{proxy}"
                                            << "" << false << true;
    QTest::newRow("environment: all_proxy, the office in NO_PROXY")
        << "all_proxy=http://127.0.0.1:{proxy}\nNO_PROXY=127.0.0.1"
        << "" << false << false;
    QTest::newRow("environment: the office in no_proxy")
        << "https_proxy=http://127.0.0.1:{proxy}\nno_proxy=localhost,127.0.0.1"
        << "" << false << false;
    QTest::newRow("GNOME: manual") << "" << viaProxy << false << true;
    QTest::newRow("GNOME: manual, over the environment")
        << "https_proxy=http://127.0.0.1:{gone}" << viaProxy << false << true;
    QTest::newRow("GNOME: the office among the hosts to ignore")
        << ""
        << "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '127.0.0.1']\n"
           "[system/proxy/https]\nhost='127.0.0.1'\nport={proxy}\n"
        << false << false;
    QTest::newRow("GNOME: automatic, a PAC script that cannot be had")
        << ""
        << "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:{gone}/proxy.pac'\n"
        << false << false;
    QTest::newRow("a named proxy over GNOME's")
        << "" << gnomeManual.arg(QStringLiteral("{gone}")) << true << true;
}

void TestSystemProxy::surveyGoesAsTheDesktopSays() {
    QFETCH(QString, environment);
    QFETCH(QString, gnome);
    QFETCH(bool, named);
    QFETCH(bool, throughProxy);
    TlsTestServer office(*pki_);
    office.enqueue(Reply::ok("<recibo/>"));
    TinyProxy proxy;
    QVERIFY(proxy.running());
    std::string nowhere;
    {
        TlsTestServer gone(*pki_);
        nowhere = std::to_string(gone.port());
    }
    auto fill = [&](const QString& text) {
        return QString(text)
            .replace(QStringLiteral("{proxy}"), QString::number(proxy.port()))
            .replace(QStringLiteral("{gone}"), QString::fromStdString(nowhere));
    };
    for (const QString& line : environment.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        qputenv(qPrintable(line.section(QLatin1Char('='), 0, 0)),
                fill(line.section(QLatin1Char('='), 1)).toUtf8());
    if (!gnome.isEmpty())
        setGnomeSettings(fill(gnome));

    auto transport = transportFor(office);
    if (named)
        transport->Proxy = proxy.hostAndPort();
    QCOMPARE(post(*transport, "<encuesta/>"), std::string("<recibo/>"));
    QCOMPARE(office.lastExchange().body, std::string("<encuesta/>"));
    const QStringList expected =
        throughProxy ? QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(office.hostAndPort().c_str())}
                     : QStringList{};
    QCOMPARE(proxy.tunnels(), expected);
}

void TestSystemProxy::officeIsVerifiedThroughTheProxyAsWithout() {
    TlsTestServer office(*pki_);
    TinyProxy proxy;
    QVERIFY(proxy.running());
    // Without the test authority the office's certificate vouches for nothing.
    auto refusal = [&] {
        THTTPReqResp transport;
        transport.setURL(office.url(kTarget));
        return transportFailureOf([&] { post(transport, "<encuesta/>"); });
    };
    const auto direct = refusal();
    qputenv("https_proxy", QByteArray::fromStdString("http://" + proxy.hostAndPort()));
    const auto proxied = refusal();
    QVERIFY(direct && proxied);
    QCOMPARE(proxied->statusCode, direct->statusCode);
    QCOMPARE(proxied->message, direct->message);
    QCOMPARE(proxy.tunnels().size(), qsizetype(1));
    QCOMPARE(office.exchanges().size(), std::size_t(0));
}

void TestSystemProxy::proxyAsksForCredentials_data() {
    // What the user answers, in turn: "user:password", or "" to cancel; -1 for no hook at all.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<bool>>("refusedShown"); // each dialog: did it say the last answer was refused
    QTest::addColumn<QString>("outcome");          // the answer's body, or the failure (%1 the proxy)
    QTest::addColumn<int>("tunnels");              // CONNECTs the proxy received
    QTest::addColumn<int>("surveySize");           // above 32 KiB it goes in pieces
    const QString refused = QString::fromUtf8("ESOAPHTTPException: El proxy %1 no aceptó el usuario o la "
                                              "contraseña: la encuesta no se envió (CONNECT tunnel failed, "
                                              "response 401)");
    QTest::newRow("right credentials")
        << QStringList{"ana:secreto"} << QList<bool>{false} << "<recibo/>" << 2 << 64;
    QTest::newRow("right credentials, a survey sent in pieces")
        << QStringList{"ana:secreto"} << QList<bool>{false} << "<recibo/>" << 2 << 100000;
    QTest::newRow("a wrong password, then the right one")
        << QStringList{"ana:mala", "ana:secreto"} << QList<bool>{false, true} << "<recibo/>" << 3 << 64;
    // tinyproxy answers wrong credentials with 401 to CONNECT: still the proxy's refusal.
    QTest::newRow("refused every time: asked three times")
        << QStringList{"ana:mala", "ana:mala", "ana:mala", "ana:mala"} << QList<bool>{false, true, true}
        << refused << 4 << 64;
    QTest::newRow("cancelled") << QStringList{""} << QList<bool>{false} << "EAbort: Operation aborted" << 1
                               << 64;
    QTest::newRow("no one to ask")
        << QStringList{"-1"} << QList<bool>{}
        << QString::fromUtf8(
               "ESOAPHTTPException: El proxy %1 pide un usuario y una contraseña: la encuesta no "
               "se envió (CONNECT tunnel failed, response 407)")
        << 1 << 64;
}

void TestSystemProxy::proxyAsksForCredentials() {
    QFETCH(QStringList, answers);
    QFETCH(QList<bool>, refusedShown);
    QFETCH(QString, outcome);
    QFETCH(int, tunnels);
    QFETCH(int, surveySize);
    const std::string survey = "<encuesta>" + std::string(std::size_t(surveySize) - 21, 'x') + "</encuesta>";
    TlsTestServer office(*pki_);
    office.enqueue(Reply::ok("<recibo/>"));
    TinyProxy proxy(QStringLiteral("ana"), QStringLiteral("secreto"));
    QVERIFY(proxy.running());
    qputenv("https_proxy", QByteArray::fromStdString("http://" + proxy.hostAndPort()));
    auto transport = transportFor(office);
    QList<bool> refusedAsked;
    if (answers.value(0) != QLatin1String("-1"))
        transport->OnCredentialsNeeded =
            [&](const CredentialsRequest& request) -> std::optional<Credentials> {
            // What tinyproxy calls itself comes apart from the program's words.
            if (!request.proxy || request.realm != "Tinyproxy")
                QTest::qFail(qPrintable(QString::fromStdString(request.realm)), __FILE__, __LINE__);
            const QString answer = answers.value(refusedAsked.size());
            refusedAsked.append(request.refused);
            if (answer.isEmpty())
                return std::nullopt;
            return Credentials{answer.section(':', 0, 0).toStdString(), answer.section(':', 1).toStdString()};
        };
    QString result;
    try {
        result = QString::fromStdString(post(*transport, survey));
    } catch (const Exception& failure) {
        result = QString::fromLatin1(failure.kindName()) + QStringLiteral(": ") +
                 QString::fromStdString(failure.message());
    }
    const QString expected = outcome.contains(QLatin1String("%1"))
                                 ? outcome.arg(QString::fromStdString(proxy.hostAndPort()))
                                 : outcome;
    QVERIFY2(result.startsWith(expected), qPrintable(result));
    QCOMPARE(refusedAsked, refusedShown);
    QCOMPARE(proxy.tunnels().size(), qsizetype(tunnels));
    // The counts are final once the transport's connection has closed; a
    // refused tunnel never reached the office at all.
    transport.reset();
    if (office.connectionCount() > 0)
        QVERIFY(office.waitUntilConnectionsEnd(std::chrono::seconds(5)));
    QCOMPARE(office.exchanges().size(), std::size_t(outcome.startsWith('<') ? 1 : 0));
    if (outcome.startsWith('<'))
        QVERIFY(office.lastExchange().body == survey);
}

// What fails is the proxy, and the message says so rather than blame the office.
void TestSystemProxy::proxyFailuresNameTheProxy() {
    std::string nowhere;
    {
        TlsTestServer gone(*pki_);
        nowhere = gone.hostAndPort();
    }
    TinyProxy proxy;
    QVERIFY(proxy.running());
    // A dead proxy: nothing listens where the desktop says it is.
    qputenv("https_proxy", QByteArray::fromStdString("http://" + nowhere));
    THTTPReqResp toNowhere;
    toNowhere.setURL("https://127.0.0.1:9" + kTarget);
    const auto dead = transportFailureOf([&] { post(toNowhere, "<encuesta/>"); });
    QVERIFY(dead);
    QCOMPARE(dead->statusCode, 12029);
    QVERIFY2(dead->message.startsWith(
                 QString::fromUtf8("No se puede conectar con el proxy %1: la encuesta no se "
                                   "envió (Failed to connect to 127.0.0.1 port %2")
                     .arg(QString::fromStdString(nowhere), QString::fromStdString(nowhere).section(':', 1))),
             qPrintable(dead->message));
    // A live proxy that cannot reach the office refuses the tunnel (tinyproxy: 500).
    qputenv("https_proxy", QByteArray::fromStdString("http://" + proxy.hostAndPort()));
    THTTPReqResp throughProxy;
    throughProxy.setURL("https://" + nowhere + kTarget);
    const auto refused = transportFailureOf([&] { post(throughProxy, "<encuesta/>"); });
    QVERIFY(refused);
    QCOMPARE(refused->statusCode, 12029);
    QVERIFY2(
        refused->message.startsWith(QString::fromUtf8("El proxy %1 no abrió la conexión con el servidor de "
                                                      "la oficina: la encuesta no se envió (CONNECT tunnel "
                                                      "failed, response 500)")
                                        .arg(QString::fromStdString(proxy.hostAndPort()))),
        qPrintable(refused->message));
}

CTO_TEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
