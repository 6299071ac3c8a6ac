#include "common/FailureKinds.h"
#include "support/ExpectFailure.h"
#include "support/FifoWatch.h"
#include "support/TestMain.h"
#include "tools/testpeers/TestPki.h"
#include "tools/testpeers/TlsTestServer.h"
#include "transport/THTTPReqResp.h"
#include "transport/TransportFailure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace cto;
using namespace cto::test;
using namespace std::chrono_literals;

namespace {

const std::string kTarget = "/TULVA/services/ServicioXmlTurismo?";

// The text with the URL in place of its %1, if it has one.
QString withUrl(const QString& text, const std::string& url) {
    return text.contains("%1") ? text.arg(QString::fromStdString(url)) : text;
}

// A stream that claims more bytes than it has.
class ShortStream final : public ByteStream {
public:
    ShortStream(std::string bytes, std::int64_t claimedSize)
        : inner_(std::move(bytes)), claimed_(claimedSize) {}
    std::int64_t size() const override { return claimed_; }
    std::int64_t position() const override { return inner_.position(); }
    void seek(std::int64_t position) override { inner_.seek(position); }
    std::size_t read(void* buffer, std::size_t count) override { return inner_.read(buffer, count); }
    std::size_t write(const void*, std::size_t) override { return 0; }

private:
    MemoryStream inner_;
    std::int64_t claimed_;
};

// A plain-HTTP proxy on 127.0.0.1 that records the heads of the requests made
// to it, and either opens the CONNECT tunnels asked for (to 127.0.0.1 only) or
// refuses every request with 407.
class LocalProxy {
public:
    explicit LocalProxy(bool tunnels) : tunnels_(tunnels) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("local proxy: cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd fd{listener_, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            if (tunnels_ && head.starts_with("CONNECT 127.0.0.1:")) {
                tunnel(client, std::stoi(head.substr(18)));
                continue;
            }
            const std::string reply = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    void tunnel(int client, int port) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
            ::send(client, established.data(), established.size(), MSG_NOSIGNAL);
            char buffer[65536];
            for (bool open = true; open && !stop_;) {
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 20) <= 0)
                    continue;
                for (int side = 0; side < 2 && open; ++side) {
                    if (!fds[side].revents)
                        continue;
                    const auto n = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
                    open = n > 0 &&
                           ::send(fds[1 - side].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    bool tunnels_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
};

TlsTestServer::Options serverOptions(ClientCertificateMode mode, TlsVersion version = TlsVersion::Any) {
    TlsTestServer::Options options;
    options.clientCertificates = mode;
    options.tlsVersion = version;
    return options;
}

} // namespace

class TestHttpExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void requestBytesAreExact();
    void soapActionAndContentTypeLines_data();
    void soapActionAndContentTypeLines();
    void bodySizes_data();
    void bodySizes();
    void bodyShorterThanDeclaredFails();
    void responses_data();
    void responses();
    void largeResponseArrivesWhole();
    void clientCertificateRequiredButMissing_data();
    void clientCertificateRequiredButMissing();
    void clientCertificateAttached_data();
    void clientCertificateAttached();
    void connectionIsReusedOnlyWithTheSameCertificate();
    void tlsSessionsAreNotResumedAcrossIdentities();
    void intermediatesTravelWithTheCertificate_data();
    void intermediatesTravelWithTheCertificate();
    void unusableClientCertificateIsRefused();
    void requestedButOptionalCertificateIsNoError();
    void refusedServerCertificateSendsNothing_data();
    void refusedServerCertificateSendsNothing();
    void unreadableAuthoritiesFileSendsNothing_data();
    void unreadableAuthoritiesFileSendsNothing();
    void invalidUrlKeepsThePreviousOne_data();
    void invalidUrlKeepsThePreviousOne();
    void connectionIsReused();
    void writingTheSameUrlClosesTheConnection();
    void serverClosingMidResponseFails();
    void silenceIsBounded_data();
    void silenceIsBounded();
    void proxySettings_data();
    void proxySettings();
    void tunnelThroughProxy();
    void refusedConnectionFails();
    void unresolvableHostFails();
    void hookRunsOnceAndItsFailurePassesUnchanged();
    void credentialsCheck_data();
    void credentialsCheck();
    void officeAnswering407IsAFailingStatus_data();
    void officeAnswering407IsAFailingStatus();
    void proxyCredentialsCheck_data();
    void proxyCredentialsCheck();
    void waitingHookRunsWhileTheServerThinks();

private:
    std::unique_ptr<TlsTestServer> startServer(const TlsTestServer::Options& options = {});
    std::unique_ptr<THTTPReqResp> transportFor(const TlsTestServer& server);

    std::unique_ptr<TestPki> pki_;
};

void TestHttpExchange::initTestCase() {
    // Every exchange here is with 127.0.0.1 directly, whatever proxy the machine has.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    pki_ = std::make_unique<TestPki>();
}

std::unique_ptr<TlsTestServer> TestHttpExchange::startServer(const TlsTestServer::Options& options) {
    return std::make_unique<TlsTestServer>(*pki_, options);
}

std::unique_ptr<THTTPReqResp> TestHttpExchange::transportFor(const TlsTestServer& server) {
    auto transport = std::make_unique<THTTPReqResp>();
    transport->setURL(server.url(kTarget));
    // The test authority stands for the deployment's own.
    transport->TrustedAuthorities = pki_->caCertificatePath();
    return transport;
}

void TestHttpExchange::requestBytesAreExact() {
    auto server = startServer();
    auto transport = transportFor(*server);
    QCOMPARE(post(*transport, "<a>é</a>"), std::string());
    const Exchange exchange = server->lastExchange();
    const std::string expected = "POST " + kTarget +
                                 " HTTP/1.1\r\n"
                                 "Host: " +
                                 server->hostAndPort() +
                                 "\r\n"
                                 "User-Agent: Pramblex SOAP 1.3\r\n"
                                 "SOAPAction: \"\"\r\n"
                                 "Content-Type: text/xml; charset=utf-8\r\n"
                                 "Connection: Keep-Alive\r\n"
                                 "Content-Length: 9\r\n"
                                 "\r\n"
                                 "<a>é</a>";
    QCOMPARE(QByteArray::fromStdString(exchange.rawRequest), QByteArray::fromStdString(expected));
}

void TestHttpExchange::soapActionAndContentTypeLines_data() {
    QTest::addColumn<QString>("soapAction");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("expectedLines");
    const int defaults = soAutoCheckAccessPointViaUDDI;
    QTest::newRow("empty action") << "" << defaults << true
                                  << "SOAPAction: \"\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
    QTest::newRow("empty action without value") << "" << (defaults | soNoValueForEmptySOAPAction) << true
                                                << "SOAPAction:\r\nContent-Type: text/xml; charset=utf-8\r\n";
    QTest::newRow("action is quoted")
        << "urn:Enviar" << defaults << true
        << "SOAPAction: \"urn:Enviar\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
    QTest::newRow("two quotes stay two")
        << "\"\"" << defaults << false << "SOAPAction: \"\"\r\nContent-Type: text/xml\r\n";
    QTest::newRow("no SOAPAction header")
        << "urn:x" << (defaults | soNoSOAPActionHeader) << true
        << "User-Agent: Pramblex SOAP 1.3\r\nContent-Type: text/xml; charset=utf-8\r\n";
}

void TestHttpExchange::soapActionAndContentTypeLines() {
    QFETCH(QString, soapAction);
    QFETCH(int, options);
    QFETCH(bool, utf8);
    QFETCH(QString, expectedLines);
    auto server = startServer();
    auto transport = transportFor(*server);
    transport->SoapAction = soapAction.toStdString();
    transport->InvokeOptions = static_cast<std::uint8_t>(options);
    transport->UseUTF8InHeader = utf8;
    post(*transport, "x");
    const std::string head = server->lastExchange().rawHead;
    QVERIFY2(head.find(expectedLines.toStdString()) != std::string::npos, head.c_str());
}

void TestHttpExchange::bodySizes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maxSinglePostSize");
    QTest::addColumn<QList<qint64>>("postedAfterEachCall");
    QTest::newRow("empty, single shot") << 0 << 32768 << QList<qint64>{0};
    QTest::newRow("32768, single shot") << 32768 << 32768 << QList<qint64>{32768};
    QTest::newRow("32769, two pieces") << 32769 << 32768 << QList<qint64>{32768, 32769};
    QTest::newRow("100000, four pieces") << 100000 << 32768 << QList<qint64>{32768, 65536, 98304, 100000};
    QTest::newRow("no single-shot size: bytes one by one") << 3 << -1 << QList<qint64>{1, 2, 3};
}

void TestHttpExchange::bodySizes() {
    QFETCH(int, size);
    QFETCH(int, maxSinglePostSize);
    QFETCH(QList<qint64>, postedAfterEachCall);
    auto server = startServer();
    auto transport = transportFor(*server);
    transport->MaxSinglePostSize = maxSinglePostSize;
    QList<qint64> posted;
    transport->OnPostingData = [&](std::int64_t sent, std::int64_t total) {
        QCOMPARE(total, static_cast<std::int64_t>(size));
        posted << sent;
    };
    std::string body(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + i / 251);
    post(*transport, body);
    const Exchange exchange = server->lastExchange();
    QCOMPARE(posted, postedAfterEachCall);
    QCOMPARE(exchange.header("Content-Length"), std::to_string(size));
    QVERIFY(!exchange.hasHeader("Transfer-Encoding"));
    QVERIFY(!exchange.hasHeader("Expect"));
    QVERIFY(!exchange.hasHeader("Accept"));
    QVERIFY(exchange.body == body);
}

void TestHttpExchange::bodyShorterThanDeclaredFails() {
    auto server = startServer();
    auto transport = transportFor(*server);
    ShortStream request(std::string(40000, 'x'), 70000);
    const auto failure = transportFailureOf([&] { transport->Execute(request); });
    QVERIFY(failure);
    QCOMPARE(failure->message, QString("Invalid HTTP Request: Length is 0"));
    QCOMPARE(failure->statusCode, 0);
    QVERIFY(!transport->Connected());
}

void TestHttpExchange::responses_data() {
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<QString>("contentType"); // "-" for no Content-Type header at all
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expectedFailure"); // empty when the body comes back; %1 is the URL
    QTest::addColumn<int>("expectedStatus");
    const QString xml = "text/xml; charset=utf-8";
    QTest::newRow("200 with body") << "HTTP/1.1 200 OK" << xml << "<r/>"
                                   << "" << 0;
    QTest::newRow("200 empty") << "HTTP/1.1 200 OK" << xml << ""
                               << "" << 0;
    QTest::newRow("500 fault returned") << "HTTP/1.1 500 Internal Server Error"
                                        << "text/xml"
                                        << "<fault/>"
                                        << "" << 0;
    QTest::newRow("404") << "HTTP/1.1 404 Not Found"
                         << "text/html"
                         << "gone"
                         << "El servidor no encuentra el recurso solicitado: Not Found (404) - '%1'" << 404;
    QTest::newRow("403 without reason phrase") << "HTTP/1.1 403" << xml << ""
                                               << "El servidor deniega el acceso (403) - '%1'" << 403;
    QTest::newRow("302 not followed") << "HTTP/1.1 302 Found" << xml << ""
                                      << "El recurso está en otra dirección: Found (302) - '%1'" << 302;
    QTest::newRow("no Content-Type")
        << "HTTP/1.1 200 OK"
        << "-"
        << "<r/>"
        << "No se encontró el encabezado solicitado en la respuesta (la respuesta no trae el "
           "encabezado Content-Type) - URL:%1 - SOAPAction:\"\""
        << 12150;
    QTest::newRow("TEXT/HTML")
        << "HTTP/1.1 200 OK"
        << "TEXT/HTML"
        << "<html/>"
        << "Received content of invalid Content-Type setting: TEXT/HTML - SOAP expects \"text/xml\"" << 0;
    QTest::newRow("text/plain")
        << "HTTP/1.1 200 OK"
        << "text/plain"
        << "x"
        << "Received content of invalid Content-Type setting: text/plain - SOAP expects \"text/xml\"" << 0;
    QTest::newRow("Content-Type longer than 511 characters")
        << "HTTP/1.1 200 OK"
        << "text/xml; x=" + QString(500, 'y') << "<r/>"
        << "Un encabezado de la respuesta es más largo de lo que el programa admite (el encabezado "
           "Content-Type de la respuesta tiene más de 511 caracteres) - URL:%1 - SOAPAction:\"\""
        << 122;
    QTest::newRow("text/html with charset passes") << "HTTP/1.1 200 OK"
                                                   << "text/html; charset=utf-8"
                                                   << "<r/>"
                                                   << "" << 0;
}

void TestHttpExchange::responses() {
    QFETCH(QString, statusLine);
    QFETCH(QString, contentType);
    QFETCH(QString, body);
    QFETCH(QString, expectedFailure);
    QFETCH(int, expectedStatus);
    auto server = startServer();
    Reply reply = Reply::status(statusLine.toStdString(), body.toStdString(), contentType.toStdString());
    if (contentType == "-")
        reply.headers.clear();
    server->enqueue(reply);
    auto transport = transportFor(*server);
    if (expectedFailure.isEmpty()) {
        MemoryStream request("<q/>");
        const auto response = transport->Execute(request);
        QCOMPARE(response->bytes(), body.toStdString());
        QCOMPARE(response->position(), response->size());
        QVERIFY(transport->Connected());
        return;
    }
    const auto failure = transportFailureOf([&] { post(*transport, "<q/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->message, withUrl(expectedFailure, server->url(kTarget)));
    QCOMPARE(failure->statusCode, expectedStatus);
    QVERIFY(!transport->Connected());
}

void TestHttpExchange::largeResponseArrivesWhole() {
    auto server = startServer();
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 23);
    server->enqueue(Reply::ok(body));
    auto transport = transportFor(*server);
    QVERIFY(post(*transport, "<q/>") == body);
}

void TestHttpExchange::clientCertificateRequiredButMissing_data() {
    QTest::addColumn<TlsVersion>("version");
    QTest::newRow("TLS 1.2") << TlsVersion::Tls12;
    QTest::newRow("TLS 1.3") << TlsVersion::Tls13;
}

void TestHttpExchange::clientCertificateRequiredButMissing() {
    QFETCH(TlsVersion, version);
    auto server = startServer(serverOptions(ClientCertificateMode::Require, version));
    auto transport = transportFor(*server);
    int hookCalls = 0;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest&) { ++hookCalls; };
    const auto failure = transportFailureOf([&] { post(*transport, "<q/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12044);
    // The same words under both TLS versions, then the URL and the empty quoted action.
    QCOMPARE(failure->message,
             QString("El servidor exige un certificado de cliente para completar la autenticación "
                     "y no se envió ninguno - URL:") +
                 QString::fromStdString(server->url(kTarget)) + " - SOAPAction:\"\"");
    QCOMPARE(hookCalls, 1);
    QVERIFY(!transport->Connected());
}

void TestHttpExchange::clientCertificateAttached_data() {
    clientCertificateRequiredButMissing_data();
}

void TestHttpExchange::clientCertificateAttached() {
    QFETCH(TlsVersion, version);
    auto server = startServer(serverOptions(ClientCertificateMode::Require, version));
    const auto certificate = TestPki::clientCertificate(pki_->issueClientCertificate("Ana Pérez"));
    auto transport = transportFor(*server);
    bool accepted = false;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& request) {
        accepted = request.setClientCertificate(certificate);
    };
    post(*transport, "<q/>");
    QVERIFY(accepted);
    const Exchange exchange = server->lastExchange();
    QCOMPARE(exchange.clientCommonName, std::string("Ana Pérez"));
    QVERIFY(exchange.clientCertificateVerified);
    QCOMPARE(exchange.tlsVersion, std::string(version == TlsVersion::Tls12 ? "TLSv1.2" : "TLSv1.3"));
}

void TestHttpExchange::connectionIsReusedOnlyWithTheSameCertificate() {
    const auto ana = TestPki::clientCertificate(pki_->issueClientCertificate("Ana"));
    const auto luis = TestPki::clientCertificate(pki_->issueClientCertificate("Luis"));
    auto server = startServer(serverOptions(ClientCertificateMode::Request));
    auto transport = transportFor(*server);
    std::shared_ptr<const ClientCertificate> next;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& request) {
        if (next)
            QVERIFY(request.setClientCertificate(next));
    };
    for (const auto& certificate : {ana, ana, luis, luis, std::shared_ptr<const ClientCertificate>()}) {
        next = certificate;
        post(*transport, "<q/>");
    }
    std::vector<std::pair<std::string, int>> seen;
    for (const Exchange& exchange : server->exchanges())
        seen.emplace_back(exchange.clientCommonName, exchange.connection);
    const std::vector<std::pair<std::string, int>> expected{
        {"Ana", 1}, {"Ana", 1}, {"Luis", 2}, {"Luis", 2}, {"", 3}};
    QCOMPARE(seen, expected);
}

// A server that would resume sessions, closing each connection: every
// connection authenticates afresh, so no request goes under the identity of
// the one before it.
void TestHttpExchange::tlsSessionsAreNotResumedAcrossIdentities() {
    const auto ana = TestPki::clientCertificate(pki_->issueClientCertificate("Ana"));
    const auto luis = TestPki::clientCertificate(pki_->issueClientCertificate("Luis"));
    TlsTestServer::Options options = serverOptions(ClientCertificateMode::Request, TlsVersion::Tls12);
    options.resumableSessions = true;
    auto server = startServer(options);
    server->setResponder([](const Exchange&) {
        Reply reply = Reply::ok("<ok/>");
        reply.ending = Reply::Ending::Close;
        return reply;
    });
    auto transport = transportFor(*server);
    std::shared_ptr<const ClientCertificate> next;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& request) {
        if (next)
            QVERIFY(request.setClientCertificate(next));
    };
    for (const auto& certificate : {ana, ana, luis}) {
        next = certificate;
        post(*transport, "<q/>");
    }
    std::vector<std::tuple<std::string, int, bool>> seen;
    for (const Exchange& exchange : server->exchanges())
        seen.emplace_back(exchange.clientCommonName, exchange.connection, exchange.resumed);
    const std::vector<std::tuple<std::string, int, bool>> expected{
        {"Ana", 1, false}, {"Ana", 2, false}, {"Luis", 3, false}};
    QCOMPARE(seen, expected);
}

void TestHttpExchange::intermediatesTravelWithTheCertificate_data() {
    QTest::addColumn<bool>("withIntermediates");
    QTest::newRow("with the intermediate") << true;
    QTest::newRow("without it the server cannot verify") << false;
}

void TestHttpExchange::intermediatesTravelWithTheCertificate() {
    QFETCH(bool, withIntermediates);
    ClientCertificateRequest request;
    request.commonName = "Luis Intermedio";
    request.viaIntermediate = true;
    const IssuedCertificate issued = pki_->issueClientCertificate(request);
    const auto certificate = std::make_shared<const ClientCertificate>(ClientCertificate::fromPem(
        readWholeFile(issued.certificatePath), readWholeFile(issued.keyPath),
        withIntermediates ? readWholeFile(issued.intermediatesPath) : std::string()));
    auto server = startServer(serverOptions(ClientCertificateMode::Require));
    auto transport = transportFor(*server);
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& pending) {
        QVERIFY(pending.setClientCertificate(certificate));
    };
    if (withIntermediates) {
        post(*transport, "<q/>");
        QCOMPARE(server->lastExchange().clientCommonName, std::string("Luis Intermedio"));
        QVERIFY(server->lastExchange().clientCertificateVerified);
    } else {
        const auto failure = transportFailureOf([&] { post(*transport, "<q/>"); });
        QVERIFY(failure);
        QVERIFY(failure->statusCode != 0 && failure->statusCode != 12044);
        QCOMPARE(server->exchanges().size(), std::size_t(0));
    }
}

void TestHttpExchange::unusableClientCertificateIsRefused() {
    const IssuedCertificate ana = pki_->issueClientCertificate("Ana");
    const IssuedCertificate luis = pki_->issueClientCertificate("Luis");
    const auto mismatched = std::make_shared<const ClientCertificate>(
        ClientCertificate::fromPem(readWholeFile(ana.certificatePath), readWholeFile(luis.keyPath)));
    const auto unreadable = std::make_shared<const ClientCertificate>(
        ClientCertificate::fromPem(readWholeFile(ana.certificatePath), "-----BEGIN PRIVATE KEY-----"));
    auto server = startServer(serverOptions(ClientCertificateMode::Request));
    auto transport = transportFor(*server);
    std::vector<bool> answers;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& request) {
        answers = {request.setClientCertificate(mismatched), request.setClientCertificate(unreadable)};
    };
    post(*transport, "<q/>");
    QCOMPARE(answers, (std::vector<bool>{false, false}));
    QCOMPARE(server->lastExchange().clientSubject, std::string());
}

void TestHttpExchange::requestedButOptionalCertificateIsNoError() {
    auto server = startServer(serverOptions(ClientCertificateMode::Request, TlsVersion::Tls13));
    server->enqueue(Reply::ok("<ok/>"));
    auto transport = transportFor(*server);
    QCOMPARE(post(*transport, "<q/>"), std::string("<ok/>"));
}

enum class ServerIdentity { SelfSigned, UnknownAuthority, OtherName, Expired, NotYetValid };
Q_DECLARE_METATYPE(ServerIdentity)

// A server that cannot prove it is the one named gets no byte of the
// request, no client certificate and no credentials, and the refusal says why.
void TestHttpExchange::refusedServerCertificateSendsNothing_data() {
    QTest::addColumn<ServerIdentity>("identity");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("self-signed")
        << ServerIdentity::SelfSigned << 12045
        << "El certificado del servidor no está avalado por una entidad de certificación de confianza "
           "(es un certificado autofirmado: self-signed certificate): titular \"CN=127.0.0.1\", emitido por "
           "\"CN=127.0.0.1\", válido del ";
    QTest::newRow("unknown authority")
        << ServerIdentity::UnknownAuthority << 12045
        << "El certificado del servidor no está avalado por una entidad de certificación de confianza "
           "(no se encuentra en este equipo el certificado del emisor: unable to get local issuer "
           "certificate): "
           "titular \"CN=127.0.0.1\", emitido por \"CN=CTO Test "
           "CA,O=CTO Test\"";
    QTest::newRow("another server's name") << ServerIdentity::OtherName << 12038
                                           << "El certificado del servidor no está emitido para 127.0.0.1 "
                                              "(la dirección IP del servidor no coincide "
                                              "con la del certificado: IP "
                                              "address mismatch): titular \"CN=127.0.0.1\"";
    QTest::newRow("expired") << ServerIdentity::Expired << 12037
                             << "El certificado del servidor está fuera de sus fechas de validez (el "
                                "certificado ha caducado: certificate "
                                "has expired): titular \"CN=127.0.0.1\"";
    QTest::newRow("not yet valid") << ServerIdentity::NotYetValid << 12037
                                   << "El certificado del servidor está fuera de sus fechas de validez (el "
                                      "certificado aún no es válido: "
                                      "certificate is not yet valid): titular \"CN=127.0.0.1\"";
}

void TestHttpExchange::refusedServerCertificateSendsNothing() {
    QFETCH(ServerIdentity, identity);
    QFETCH(int, error);
    QFETCH(QString, text);
    TestPki otherPki;
    ServerCertificateRequest request;
    switch (identity) {
    case ServerIdentity::SelfSigned:
        request.selfSigned = true;
        break;
    case ServerIdentity::UnknownAuthority:
        break;
    case ServerIdentity::OtherName:
        request.subjectAltNames = "DNS:otro.example,IP:127.0.0.2";
        break;
    case ServerIdentity::Expired:
        request.notBeforeOffset = -30 * 24 * 3600;
        request.notAfterOffset = -24 * 3600;
        break;
    case ServerIdentity::NotYetValid:
        request.notBeforeOffset = 24 * 3600;
        break;
    }
    TlsTestServer::Options options;
    options.clientCertificates = ClientCertificateMode::Request;
    TestPki& issuer = identity == ServerIdentity::UnknownAuthority ? otherPki : *pki_;
    options.serverCertificate = issuer.issueServerCertificate(request);
    auto server = startServer(options);
    server->enqueue(Reply::status("HTTP/1.1 401 Unauthorized", "", "text/html"));
    auto transport = transportFor(*server);
    transport->UserName = "usuario";
    transport->Password = "secreto";
    int credentialsAsked = 0;
    transport->OnCredentialsNeeded = [&](const CredentialsRequest&) {
        ++credentialsAsked;
        return std::optional<Credentials>(Credentials{"usuario", "secreto"});
    };
    bool certificateAttached = false;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest& pending) {
        certificateAttached =
            pending.setClientCertificate(TestPki::clientCertificate(pki_->issueClientCertificate("Cliente")));
    };
    const auto failure = transportFailureOf([&] { post(*transport, "<encuesta/>"); });
    QVERIFY(certificateAttached);
    QVERIFY(failure);
    // What the server got, counted once it has served the connection to its end.
    QVERIFY(server->waitUntilConnectionsEnd(5s));
    QCOMPARE(server->clientCertificateCount(), 0);
    QCOMPARE(server->exchanges().size(), std::size_t(0));
    QCOMPARE(server->handshakeCount(), 0);
    QCOMPARE(credentialsAsked, 0);
    QCOMPARE(failure->statusCode, error);
    QVERIFY2(failure->message.startsWith(text), qPrintable(failure->message));
    // The refused certificate's dates as a Spanish reader writes them.
    static const QRegularExpression spanishDates(QString::fromUtf8(
        "válido del [0-9]{1,2} (ene|feb|mar|abr|may|jun|jul|ago|sept|oct|nov|dic) [0-9]{4} [0-9:]{8} UTC al "
        "[0-9]{1,2} (ene|feb|mar|abr|may|jun|jul|ago|sept|oct|nov|dic) [0-9]{4} [0-9:]{8} UTC - URL:"));
    QVERIFY2(failure->message.contains(spanishDates), qPrintable(failure->message));
    QVERIFY2(failure->message.contains(QStringLiteral(" - URL:https://127.0.0.1:")),
             qPrintable(failure->message));
}

void TestHttpExchange::unreadableAuthoritiesFileSendsNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // after the file's name
    QTest::newRow("missing") << "missing"
                             << "Cannot open file";
    // A FIFO would hold the run for ever if it were opened to wait for a writer.
    QTest::newRow("FIFO") << "fifo"
                          << "Cannot open file";
    QTest::newRow("larger than any bundle") << "large"
                                            << "Cannot open file";
    QTest::newRow("no certificate in it") << "empty" << QString::fromUtf8("no contiene ningún certificado");
}

void TestHttpExchange::unreadableAuthoritiesFileSendsNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    auto server = startServer();
    auto transport = transportFor(*server);
    const std::string path = pki_->directory() + "/autoridades-" + kind.toStdString() + ".pem";
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0 || errno == EEXIST);
    } else if (kind != QLatin1String("missing")) {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (kind == QLatin1String("large"))
            QVERIFY(file.resize(qint64(9) * 1024 * 1024));
        else
            file.write("no PEM here\n");
    }
    transport->TrustedAuthorities = path;
    bool asked = false;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest&) { asked = true; };
    std::optional<cto::test::FifoWatch> fifo;
    if (kind == QLatin1String("fifo"))
        fifo.emplace(QByteArray::fromStdString(path), std::chrono::seconds(5));
    const auto failure = transportFailureOf([&] { post(*transport, "<q/>"); });
    QVERIFY2(!fifo || !fifo->unblocked(), "the file's opening waited for a writer");
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12157);
    const QString start =
        QString::fromUtf8("Se produjo un error en el canal seguro con el servidor (no se puede "
                          "usar el fichero de entidades de certificación de confianza \"%1\": ")
            .arg(QString::fromStdString(path));
    QVERIFY2(failure->message.startsWith(start + reason), qPrintable(failure->message));
    QVERIFY(!asked);
    QCOMPARE(server->exchanges().size(), std::size_t(0));
}

void TestHttpExchange::invalidUrlKeepsThePreviousOne_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("no scheme") << "127.0.0.1/x";
    QTest::newRow("unreadable") << "https://";
}

void TestHttpExchange::invalidUrlKeepsThePreviousOne() {
    QFETCH(QString, url);
    auto server = startServer();
    auto transport = transportFor(*server);
    post(*transport, "<q/>");
    CTO_COMPARE_FAILURE(ESOAPHTTPException, transport->setURL(url.toStdString()),
                        "Invalid url '" + url + "' - only supports 'http' and 'https' schemes");
    QCOMPARE(transport->URL(), server->url(kTarget));
    // Nothing was closed, so the next exchange goes on the same connection.
    QVERIFY(transport->Connected());
    post(*transport, "<q/>");
    QCOMPARE(server->connectionCount(), 1);
}

void TestHttpExchange::connectionIsReused() {
    auto server = startServer();
    auto transport = transportFor(*server);
    post(*transport, "<q/>");
    post(*transport, "<q/>");
    post(*transport, std::string(40000, 'p'));
    QCOMPARE(server->exchanges().size(), std::size_t(3));
    QCOMPARE(server->connectionCount(), 1);
    QCOMPARE(server->handshakeCount(), 1);
}

void TestHttpExchange::writingTheSameUrlClosesTheConnection() {
    auto server = startServer();
    auto transport = transportFor(*server);
    post(*transport, "<q/>");
    QVERIFY(transport->Connected());
    transport->setURL(transport->URL());
    QVERIFY(!transport->Connected());
    post(*transport, "<q/>");
    QCOMPARE(server->connectionCount(), 2);
}

void TestHttpExchange::serverClosingMidResponseFails() {
    auto server = startServer();
    Reply reply = Reply::ok(std::string(100000, 'r'));
    reply.ending = Reply::Ending::AbortMidBody;
    server->enqueue(reply);
    auto transport = transportFor(*server);
    const auto failure = transportFailureOf([&] { post(*transport, "<q/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12030);
    QVERIFY2(failure->message.contains("50000 bytes remaining") ||
                 failure->message.contains("transfer closed"),
             qPrintable(failure->message));
    QVERIFY(!transport->Connected());
}

void TestHttpExchange::silenceIsBounded_data() {
    QTest::addColumn<int>("stage"); // 0 handshake, 1 sending, 2 waiting for the answer
    QTest::addColumn<QString>("expectedStart");
    // Our text for the number, libcurl's or the watchdog's detail after it.
    const QString timedOut = QStringLiteral("Se agotó el tiempo de espera de la operación (");
    QTest::newRow("hello never answered") << 0 << timedOut + "SSL connection timeout";
    QTest::newRow("body never taken") << 1 << timedOut + "no se pudo enviar ningún dato durante 0,";
    QTest::newRow("answer never comes") << 2 << timedOut + "no se recibió ningún dato durante 0,";
}

void TestHttpExchange::silenceIsBounded() {
    QFETCH(int, stage);
    QFETCH(QString, expectedStart);
    auto server = startServer();
    auto transport = transportFor(*server);
    std::string body = "<q/>";
    if (stage == 0) {
        server->setStall(TlsTestServer::Stall::BeforeHandshake);
        transport->ConnectTimeout = 400;
    } else if (stage == 1) {
        // More than the socket buffers on both sides hold.
        server->setStall(TlsTestServer::Stall::BeforeRequest);
        body.assign(48 * 1024 * 1024, 'b');
        transport->SendTimeout = 400;
    } else {
        Reply reply;
        reply.ending = Reply::Ending::NeverAnswer;
        server->enqueue(reply);
        transport->ReceiveTimeout = 400;
    }
    QElapsedTimer clock;
    clock.start();
    const auto failure = transportFailureOf([&] { post(*transport, body); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12002);
    QVERIFY2(failure->message.startsWith(expectedStart), qPrintable(failure->message));
    QVERIFY2(stage != 1 || failure->message.contains(QString::fromUtf8("no se pudo enviar ningún dato")),
             qPrintable(failure->message));
    QVERIFY2(stage != 2 || failure->message.contains(QString::fromUtf8("no se recibió ningún dato")),
             qPrintable(failure->message));
    // Bounded above is what matters; libcurl may round its own deadline down a little.
    QVERIFY2(clock.elapsed() >= 300 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!transport->Connected());
}

void TestHttpExchange::proxySettings_data() {
    QTest::addColumn<bool>("named"); // Proxy set, else the environment's https_proxy
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<bool>("goesThroughProxy");
    QTest::addColumn<bool>("lookedUpAhead"); // the system's, before the environment lost it
    QTest::newRow("named proxy") << true << "" << true << false;
    QTest::newRow("named proxy, host bypassed") << true << "localhost;127.0.0.1" << false << false;
    QTest::newRow("system proxy from the environment") << false << "" << true << false;
    // As configuring the service does: the request takes the answer found then.
    QTest::newRow("system proxy looked up ahead") << false << "" << true << true;
}

void TestHttpExchange::tunnelThroughProxy() {
    auto server = startServer();
    server->enqueue(Reply::ok("<uno/>"));
    server->enqueue(Reply::ok("<dos/>"));
    LocalProxy proxy(true);
    auto transport = transportFor(*server);
    transport->Proxy = proxy.address();
    QCOMPARE(post(*transport, "<q/>"), std::string("<uno/>"));
    QCOMPARE(post(*transport, std::string(50000, 'p')), std::string("<dos/>"));
    QCOMPARE(proxy.heads().size(), std::size_t(1));
    QVERIFY(proxy.heads().front().starts_with("CONNECT " + server->hostAndPort() + " HTTP/1.1\r\n"));
    QCOMPARE(server->connectionCount(), 1);
}

void TestHttpExchange::proxySettings() {
    QFETCH(bool, named);
    QFETCH(QString, bypass);
    QFETCH(bool, goesThroughProxy);
    QFETCH(bool, lookedUpAhead);
    auto server = startServer();
    // A proxy that is not there: going through it fails to connect to its port.
    std::string proxy;
    {
        auto gone = startServer();
        proxy = gone->hostAndPort();
    }
    auto transport = transportFor(*server);
    if (named) {
        transport->Proxy = proxy;
        transport->ProxyByPass = bypass.toStdString();
    } else {
        qputenv("https_proxy", QByteArray::fromStdString("http://" + proxy));
    }
    if (lookedUpAhead) {
        transport->LookUpSystemProxy();
        qunsetenv("https_proxy");
    }
    QString outcome;
    try {
        post(*transport, "<q/>");
    } catch (const ESOAPHTTPException& failure) {
        outcome = QString::number(failure.StatusCode()) + " " + QString::fromStdString(failure.message());
    }
    qunsetenv("https_proxy");
    // The proxy is named as what failed, not the office behind it.
    if (goesThroughProxy)
        QVERIFY2(outcome.startsWith(
                     QString::fromUtf8("12029 No se puede conectar con el proxy %1: la encuesta no "
                                       "se envió (Failed to connect to 127.0.0.1 port %2")
                         .arg(QString::fromStdString(proxy), QString::fromStdString(proxy).section(':', 1))),
                 qPrintable(outcome));
    else
        QCOMPARE(outcome, QString());
}

void TestHttpExchange::refusedConnectionFails() {
    std::string url;
    {
        auto server = startServer();
        url = server->url(kTarget);
    }
    THTTPReqResp transport;
    transport.setURL(url);
    const auto failure = transportFailureOf([&] { post(transport, "<q/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12029);
    QVERIFY2(failure->message.startsWith("No se puede conectar con el servidor (no se pudo abrir la "
                                         "conexión: Failed to connect to 127.0.0.1 "
                                         "port"),
             qPrintable(failure->message));
}

// A name that no resolver knows (the reserved .invalid domain): our text, then
// libcurl's code in Spanish, then its own words with the name.
void TestHttpExchange::unresolvableHostFails() {
    THTTPReqResp transport;
    transport.setURL("https://oficina.invalid/TULVA/services/ServicioXmlTurismo?");
    const auto failure = transportFailureOf([&] { post(transport, "<q/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 12007);
    QVERIFY2(failure->message.startsWith(QString::fromUtf8(
                 "No se pudo resolver el nombre del servidor (no se encontró la dirección del servidor: "
                 "Could not resolve host: oficina.invalid)")),
             qPrintable(failure->message));
}

void TestHttpExchange::hookRunsOnceAndItsFailurePassesUnchanged() {
    auto server = startServer();
    auto transport = transportFor(*server);
    post(*transport, "<first/>");
    QVERIFY(transport->Connected());
    int calls = 0;
    transport->OnBeforePost = [&](THTTPReqResp& sender, HttpRequest&) {
        QCOMPARE(&sender, transport.get());
        ++calls;
        throw EOleSysError("Clase no registrada, ClassID: {x}");
    };
    CTO_COMPARE_FAILURE(EOleSysError, post(*transport, "<second/>"), "Clase no registrada, ClassID: {x}");
    QCOMPARE(calls, 1);
    QVERIFY(!transport->Connected());
    // The body of the failed exchange never left.
    QCOMPARE(server->exchanges().size(), std::size_t(1));
}

void TestHttpExchange::credentialsCheck_data() {
    QTest::addColumn<int>("hook"); // 0 none, 1 gives credentials, 2 cancels
    QTest::addColumn<bool>("refusedEveryTime");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("posts"); // what the office received
    QTest::newRow("no hook: the status error")
        << 0 << false << "El servidor exige autenticación: Unauthorized (401) - '%1'" << 1;
    QTest::newRow("credentials: sent again") << 1 << false << "<ok/>" << 2;
    QTest::newRow("cancelled: silent stop") << 2 << false << "Operation aborted" << 1;
    // Each answer is the user's decision to send again; the office's refusal ends it after the last.
    QTest::newRow("refused every time: asked three times")
        << 1 << true << "El servidor exige autenticación: Unauthorized (401) - '%1'" << 4;
}

void TestHttpExchange::credentialsCheck() {
    QFETCH(int, hook);
    QFETCH(bool, refusedEveryTime);
    QFETCH(QString, outcome);
    QFETCH(int, posts);
    auto server = startServer();
    int answered = 0;
    server->setResponder([&answered, refusedEveryTime](const Exchange&) {
        if (answered++ > 0 && !refusedEveryTime)
            return Reply::ok("<ok/>");
        Reply challenge = Reply::status("HTTP/1.1 401 Unauthorized", "no", "text/plain");
        challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"oficina\"");
        return challenge;
    });
    auto transport = transportFor(*server);
    int beforePostCalls = 0;
    std::vector<std::tuple<bool, std::string, bool>> asked;
    transport->OnBeforePost = [&](THTTPReqResp&, HttpRequest&) { ++beforePostCalls; };
    if (hook)
        transport->OnCredentialsNeeded =
            [&](const CredentialsRequest& request) -> std::optional<Credentials> {
            asked.emplace_back(request.proxy, request.realm, request.refused);
            if (hook == 2)
                return std::nullopt;
            return Credentials{"ana", "secreto"};
        };
    QString result;
    try {
        result = QString::fromStdString(post(*transport, "<q/>"));
    } catch (const Exception& failure) {
        result = QString::fromStdString(failure.message());
    }
    QCOMPARE(result, withUrl(outcome, server->url(kTarget)));
    QCOMPARE(beforePostCalls, 1);
    if (hook) {
        std::vector<std::tuple<bool, std::string, bool>> expected{{false, "oficina", false}};
        if (refusedEveryTime)
            expected.insert(expected.end(), 2, {false, "oficina", true});
        QCOMPARE(asked, expected);
    }
    transport.reset(); // its pooled connection closed, the server's counts are final
    QVERIFY(server->waitUntilConnectionsEnd(5s));
    const auto exchanges = server->exchanges();
    QCOMPARE(exchanges.size(), std::size_t(posts));
    if (hook == 1) {
        QCOMPARE(exchanges[1].header("Authorization"), std::string("Basic YW5hOnNlY3JldG8="));
        QCOMPARE(exchanges[1].body, std::string("<q/>"));
    }
}

void TestHttpExchange::officeAnswering407IsAFailingStatus_data() {
    QTest::addColumn<bool>("throughTunnel");
    QTest::newRow("no proxy in use") << false;
    // Inside the tunnel the answer is the office's, whatever proxy carried it.
    QTest::newRow("through a proxy's tunnel") << true;
}

void TestHttpExchange::officeAnswering407IsAFailingStatus() {
    QFETCH(bool, throughTunnel);
    auto server = startServer();
    server->setResponder([](const Exchange&) {
        Reply challenge = Reply::status("HTTP/1.1 407 Proxy Authentication Required", "no", "text/plain");
        challenge.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy falso\"");
        return challenge;
    });
    std::optional<LocalProxy> proxy;
    auto transport = transportFor(*server);
    if (throughTunnel) {
        proxy.emplace(true);
        transport->Proxy = proxy->address();
    }
    int asked = 0;
    transport->OnCredentialsNeeded = [&](const CredentialsRequest&) -> std::optional<Credentials> {
        ++asked;
        return Credentials{"ana", "secreto"};
    };
    const auto failure = transportFailureOf([&] { post(*transport, "<encuesta/>"); });
    QVERIFY(failure);
    QCOMPARE(failure->statusCode, 407);
    QCOMPARE(failure->message,
             withUrl(QString::fromUtf8(
                         "El servidor proxy exige autenticación: Proxy Authentication Required (407) - '%1'"),
                     server->url(kTarget)));
    QCOMPARE(asked, 0);
    QVERIFY(server->waitUntilConnectionsEnd(5s));
    QCOMPARE(server->exchanges().size(), std::size_t(1));
    if (proxy)
        QCOMPARE(proxy->heads().size(), std::size_t(1));
}

void TestHttpExchange::proxyCredentialsCheck_data() {
    // Times the hook gives credentials before cancelling; -1 no hook. The proxy refuses them all.
    QTest::addColumn<int>("credentialsGiven");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("outcome"); // %1 the proxy, %2 the URL
    QTest::newRow("no hook: the proxy named")
        << -1 << 0
        << "El proxy %1 pide un usuario y una contraseña: la encuesta no "
           "se envió (CONNECT tunnel failed, response 407) - URL:%2 - "
           "SOAPAction:\"\"";
    QTest::newRow("cancelled") << 0 << 1 << "Operation aborted";
    QTest::newRow("refused, then cancelled") << 1 << 2 << "Operation aborted";
    QTest::newRow("refused every time: asked three times")
        << 99 << 3
        << "El proxy %1 no aceptó el usuario o la contraseña: la encuesta no se envió (CONNECT tunnel "
           "failed, response 407) - URL:%2 - SOAPAction:\"\"";
}

void TestHttpExchange::proxyCredentialsCheck() {
    QFETCH(int, credentialsGiven);
    QFETCH(int, asked);
    QFETCH(QString, outcome);
    auto server = startServer();
    LocalProxy proxy(false);
    auto transport = transportFor(*server);
    transport->Proxy = proxy.address();
    std::vector<CredentialsRequest> requests;
    if (credentialsGiven >= 0)
        transport->OnCredentialsNeeded =
            [&](const CredentialsRequest& request) -> std::optional<Credentials> {
            requests.push_back(request);
            if (int(requests.size()) <= credentialsGiven)
                return Credentials{"ana", "secreto"};
            return std::nullopt;
        };
    QString result;
    try {
        post(*transport, "<q/>");
    } catch (const Exception& failure) {
        result = QString::fromStdString(failure.message());
    }
    if (outcome.contains(QLatin1String("%1")))
        outcome = outcome.arg(QString::fromStdString(proxy.address()),
                              QString::fromStdString(server->url(kTarget)));
    QCOMPARE(result, outcome);
    QCOMPARE(int(requests.size()), asked);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        QVERIFY(requests[i].proxy);
        QCOMPARE(requests[i].realm, std::string("proxy"));
        QCOMPARE(requests[i].refused, i > 0); // the dialog says the last answer was refused
    }
    const auto heads = proxy.heads();
    // One CONNECT, and one more for each answer given.
    const int given = std::clamp(credentialsGiven, 0, asked);
    QCOMPARE(heads.size(), std::size_t(1 + given));
    QVERIFY2(heads.front().starts_with("CONNECT " + server->hostAndPort()), heads.front().c_str());
    if (credentialsGiven > 0)
        QVERIFY2(heads.back().find("Proxy-Authorization: Basic YW5hOnNlY3JldG8=\r\n") != std::string::npos,
                 heads.back().c_str());
    QCOMPARE(server->exchanges().size(), std::size_t(0));
}

void TestHttpExchange::waitingHookRunsWhileTheServerThinks() {
    auto server = startServer();
    Reply reply = Reply::ok("<ok/>");
    reply.delay = 400ms;
    server->enqueue(reply);
    auto transport = transportFor(*server);
    int waits = 0;
    transport->OnWaiting = [&] {
        ++waits;
        return true;
    };
    post(*transport, "<q/>");
    QVERIFY2(waits >= 4, qPrintable(QString::number(waits)));
}

CTO_TEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_http_exchange.moc"
