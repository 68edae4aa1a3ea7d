// The fake browser extension as a program: connects to the helper's WebSocket relay, shows the pairing phrase it
// computes ("phrase: XXXXXX", as soon as the server's certificate arrived), and once paired ("paired: ...") sends
// each line of standard input as one message and prints each message that arrives on a line of its own. The end of
// standard input closes it.
#include <openssl/pem.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/fake_extension.h"
#include "tests/support/fake_tls_client.h"

namespace {

std::uint16_t recordedPort() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QFile file(QString::fromLocal8Bit(runtime) + QStringLiteral("/quenlock/bridge.json"));
    if (runtime.isEmpty() || !file.open(QIODevice::ReadOnly)) return 8734;
    const int port = QJsonDocument::fromJson(file.read(4096)).object().value(QStringLiteral("webSocket")).toInt();
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 8734;
}

// The identity kept in `dir`, made there on first use.
testsupport::TestCertificate identity(const QString &dir) {
    const std::string certPath = (dir + QStringLiteral("/extension.pem")).toStdString();
    const std::string keyPath = (dir + QStringLiteral("/extension.key")).toStdString();
    if (FILE *certFile = std::fopen(certPath.c_str(), "r")) {
        X509 *cert = PEM_read_X509(certFile, nullptr, nullptr, nullptr);
        std::fclose(certFile);
        FILE *keyFile = std::fopen(keyPath.c_str(), "r");
        EVP_PKEY *key = keyFile ? PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
        if (keyFile) std::fclose(keyFile);
        if (cert && key) {
            return {std::shared_ptr<X509>(cert, X509_free), std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free)};
        }
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    testsupport::TestCertificate made = testsupport::issueRsaCertificate("Fake extension");
    QDir().mkpath(dir);
    made.writePEM(certPath);
    QFile keyFile(QString::fromStdString(keyPath));
    if (keyFile.open(QIODevice::WriteOnly)) {
        keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        keyFile.write(QByteArray::fromStdString(made.keyPem()));
    }
    return made;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("The relay's port."), QStringLiteral("N"));
    QCommandLineOption originOption(QStringLiteral("origin"), QStringLiteral("The Origin header."), QStringLiteral("O"),
                                    QStringLiteral("chrome-extension://fakeextensionforthehelperbridge"));
    QCommandLineOption identityOption(QStringLiteral("identity"), QStringLiteral("Where the key is kept."),
                                      QStringLiteral("DIR"),
                                      QDir::homePath() + QStringLiteral("/.cache/ql-fake-extension"));
    parser.addOptions({portOption, originOption, identityOption});
    parser.process(app);

    const testsupport::TestCertificate certificate = identity(parser.value(identityOption));
    testsupport::FakeExtension::Options options;
    options.origin = parser.value(originOption);
    options.certificate = &certificate;
    testsupport::FakeExtension extension(options);
    const std::uint16_t port =
        parser.isSet(portOption) ? static_cast<std::uint16_t>(parser.value(portOption).toUInt()) : recordedPort();
    std::cout << "connecting to ws://127.0.0.1:" << port << "/ as " << options.origin.toStdString() << std::endl;
    extension.open(port);

    std::size_t printed = 0;
    bool announced = false;
    bool phraseShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!phraseShown) {
            if (const auto phrase = extension.phrase()) {
                phraseShown = true;
                std::cout << "phrase: " << *phrase << std::endl;
            }
        }
        if (!announced && extension.handshakeDone()) {
            announced = true;
            std::cout << "paired: type a message per line" << std::endl;
        }
        // Each whole frame's message on a line of its own: the helper frames what it sends as
        // /[{+{"Content-Length":N}+}]/ and N bytes.
        for (;;) {
            const std::string &bytes = extension.received();
            constexpr std::string_view kOpening = "/[{+{\"Content-Length\":";
            constexpr std::string_view kClosing = "}+}]/";
            const auto closing = bytes.find(kClosing, printed);
            if (closing == std::string::npos || bytes.compare(printed, kOpening.size(), kOpening) != 0) break;
            const std::size_t length = std::strtoul(bytes.c_str() + printed + kOpening.size(), nullptr, 10);
            const std::size_t start = closing + kClosing.size();
            if (bytes.size() < start + length) break;
            std::cout << bytes.substr(start, length) << std::endl;
            printed = start + length;
        }
        if (extension.closed() && !extension.handshakeDone()) {
            const auto phrase = extension.phrase();
            std::cout << (phrase ? "not paired yet; the helper should show the phrase " + *phrase
                                 : std::string("refused before any certificate arrived"))
                      << std::endl;
            app.exit(2);
        } else if (extension.closed()) {
            app.exit(0);
        }
    });
    poll.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Read straight from the descriptor: a buffered stream would keep the lines after the first out of sight of
    // the notifier.
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            extension.socket().close();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!extension.sendMessage(line)) std::cout << "not paired: nothing sent" << std::endl;
        }
    });
    return app.exec();
}
