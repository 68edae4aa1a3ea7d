// The fake browser extension as a program: connects to the helper's WebSocket relay, shows the pairing phrase it
// computes, and once paired sends each line of standard input as one message and prints what arrives.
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
#include <iostream>
#include <string>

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
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!announced && extension.handshakeDone()) {
            announced = true;
            std::cout << "paired: type a message per line" << std::endl;
        }
        if (extension.received().size() > printed) {
            std::cout << extension.received().substr(printed) << std::endl;
            printed = extension.received().size();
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
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            extension.socket().close();
            return;
        }
        if (!extension.sendMessage(line)) std::cout << "not paired: nothing sent" << std::endl;
    });
    return app.exec();
}
