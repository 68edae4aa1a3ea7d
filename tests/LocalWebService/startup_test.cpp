// First start and restart: the data folder, the certificates and their pins, the service file, and what a restart
// keeps.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class StartupTest : public ServiceTest {};

int mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

Json read_service_file(const std::string &data_dir) {
    std::ifstream in(localservice::service_file_path(data_dir));
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The SPKI SHA-256 (Base64) of the leaf the server presents, and its key size, read over a TLS connection of
// our own that trusts the service's CA.
std::pair<std::string, int> presented_key(int port, const std::string &ca_file) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    BIO *bio = BIO_new_ssl_connect(ctx);
    BIO_set_conn_hostname(bio, ("127.0.0.1:" + std::to_string(port)).c_str());
    std::pair<std::string, int> out;
    SSL *ssl = nullptr;
    BIO_get_ssl(bio, &ssl);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    if (BIO_do_connect(bio) == 1 && SSL_get_verify_result(ssl) == X509_V_OK) {
        X509 *leaf = SSL_get1_peer_certificate(ssl);
        EVP_PKEY *key = X509_get0_pubkey(leaf);
        unsigned char *der = nullptr;
        int len = i2d_PUBKEY(key, &der);
        unsigned char hash[32];
        SHA256(der, static_cast<size_t>(len), hash);
        OPENSSL_free(der);
        out = {localservice::base64_encode(hash, 32), EVP_PKEY_get_bits(key)};
        X509_free(leaf);
    }
    BIO_free_all(bio);
    SSL_CTX_free(ctx);
    return out;
}

TEST_F(StartupTest, FirstStartMakesAPrivateFolderCertificatesAndTheServiceFile) {
    start();
    const std::string &dir = options.data_dir;
    EXPECT_EQ(mode_of(dir), 0700);
    for (const char *f : {"leaf-key.pem", "decoy.key", "service.json", "service.sqlite"})
        EXPECT_EQ(mode_of(dir + "/" + f), 0600) << f;
    // The authority signed the leaf and its key went with it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/ca-key.pem"));

    Json file = read_service_file(dir);
    EXPECT_EQ(file["api_root"], service->root());
    EXPECT_EQ(file["site_root"], service->root());
    EXPECT_EQ(file["public_suffix_list_url"], service->root() + "/list/public_suffix_list.dat");
    EXPECT_EQ(file["favicon_archive_url"], service->root() + "/favicons/v1.4/favicons.zip");
    EXPECT_EQ(file["ca_file"], service->certificates().ca_file);
    ASSERT_EQ(file["spki_pins"].size(), 2u);

    // The pins name the RSA-2048 key that the server presents, under a chain the CA file verifies for
    // 127.0.0.1.
    auto [pin, bits] = presented_key(service->port(), file["ca_file"]);
    EXPECT_EQ(pin, file["spki_pins"][0]);
    EXPECT_EQ(bits, 2048);
    for (const Json &p : file["spki_pins"]) EXPECT_EQ(p.get<std::string>().size(), 44u);
}

TEST_F(StartupTest, ARestartKeepsCertificatesAccountsItemsAndCounters) {
    start();
    const Json pins = read_service_file(options.data_dir)["spki_pins"];
    auto c = account("restart@example.com");
    const std::string vault = c->call("GET", "/groups").json()[0]["vaults"][0]["uuid"];
    auto up = c->call("POST", "/vaultitem", Json{{"vaultUuid", vault}, {"keyGenerator", "k"}, {"metadata", "m"}});
    ASSERT_EQ(up.status(), 200);
    const std::string sealed_before =
        c->seal(Json(c->session_headers("GET", "/user/authenticated")).dump(), "header").dump();
    EXPECT_EQ(c->send(sealed_before, std::nullopt, false).status(), 200);

    restart();
    EXPECT_EQ(read_service_file(options.data_dir)["spki_pins"], pins);
    auto again = std::make_unique<ServiceClient>(service->port(), service->certificates().ca_file);
    again->device_id = c->device_id;
    again->cookie = c->cookie;
    again->transport_key = c->transport_key;
    // The session goes on: the client's window refuses any counter the service already used under this key, so
    // this call passes only if the service's counters went on from where they were.
    auto sync = again->call("GET", "/vault/sync?vaultUuid=" + vault, Json::object(), true);
    ASSERT_EQ(sync.status(), 200);
    EXPECT_EQ(sync.json()["vaultItems"][0]["uuid"], up.json()["uuid"]);
    // And the client counters it saw before the restart are still refused.
    auto replay = again->send(sealed_before, std::nullopt, false);
    EXPECT_EQ(replay.outer, 400);
    // The account logs in again.
    EXPECT_EQ(again->login("restart@example.com", "correct horse"), 200);
}

// One data folder, one service: a second refuses to start and leaves the first's service file as it was, until
// the first has gone.
TEST_F(StartupTest, ASecondServiceOnTheSameDataFolderRefusesToStart) {
    start();
    const Json file = read_service_file(options.data_dir);
    localservice::LocalService second(options);
    try {
        second.start();
        ADD_FAILURE() << "the second service started";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("another QuenlockLocalService runs on " + options.data_dir),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_service_file(options.data_dir), file);
    EXPECT_EQ(client()->http().Get("/training/weights")->status, 200);
    restart();
    EXPECT_EQ(read_service_file(options.data_dir)["api_root"], "https://127.0.0.1:" + std::to_string(service->port()));
}

TEST_F(StartupTest, EveryStartMakesTheFilesPrivateAgainAndDropsAnAuthorityKey) {
    start();
    service->stop();
    const std::string &dir = options.data_dir;
    const std::vector<std::string> secret = {"leaf-key.pem", "decoy.key", "service.sqlite", "service.sqlite-wal"};
    for (const std::string &f : secret)
        if (std::filesystem::exists(dir + "/" + f)) ::chmod((dir + "/" + f).c_str(), 0644);
    ::chmod(dir.c_str(), 0755);
    { std::ofstream(dir + "/ca-key.pem") << "left by an earlier version"; }
    restart();
    EXPECT_EQ(mode_of(dir), 0700);
    for (const std::string &f : secret) {
        if (std::filesystem::exists(dir + "/" + f)) {
            EXPECT_EQ(mode_of(dir + "/" + f), 0600) << f;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/ca-key.pem"));
    EXPECT_EQ(client()->http().Get("/training/weights")->status, 200);
}

TEST_F(StartupTest, TheLeafIsRenewedWhenItNearsItsEnd) {
    const std::string dir = folder.file("certificates");
    std::filesystem::create_directories(dir);
    const std::time_t now = std::time(nullptr);
    const auto first = localservice::load_or_make_certificates(dir, now);
    auto not_after = [&] {
        std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(first.leaf_file.c_str(), "r"), std::fclose);
        X509 *leaf = PEM_read_X509(in.get(), nullptr, nullptr, nullptr);
        int days = 0, seconds = 0;
        ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(leaf));
        X509_free(leaf);
        return days;
    };
    EXPECT_GT(not_after(), 800);
    // Far from its end the leaf stays; within a month of it, a new one (and authority) takes its place.
    EXPECT_EQ(localservice::load_or_make_certificates(dir, now + 700 * 86400).spki_pins, first.spki_pins);
    const auto renewed = localservice::load_or_make_certificates(dir, now + 800 * 86400);
    EXPECT_NE(renewed.spki_pins[0], first.spki_pins[0]);
    EXPECT_NE(renewed.spki_pins[1], first.spki_pins[1]);
    EXPECT_GT(not_after(), 1600);
    EXPECT_EQ(localservice::load_or_make_certificates(dir, now + 800 * 86400).spki_pins, renewed.spki_pins);
    EXPECT_FALSE(std::filesystem::exists(dir + "/ca-key.pem"));
}

}  // namespace
}  // namespace lwstest
