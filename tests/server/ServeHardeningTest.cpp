/*
 * Runs the server binary as a process of its own and tests how it copes with a file-size limit and
 * which TLS 1.2 ciphers it accepts. The fixture prepares dealer D100 through a TrvStore on the
 * database the server is then given, and the upload test asks the same store what the server
 * saved.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TestDatabase.h"
#include "TrvStore.h"

namespace trv::server {
namespace {

class ServeHardeningTest : public ::testing::Test {
  protected:
    ServeHardeningTest() {
        store.addDealer("D100", "pw", AccountState::Active, CreditState::Ok);
        // The login is recorded directly in the store, since the uploads below come without an
        // Authenticate request before them.
        store.recordLogin("D100", {}, "127.0.0.1");
    }
    httplib::Client agent(const test::ServerProcess& server) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_basic_auth("halvorne\\TRVUSER", test::ServerProcess::kServicePassword);
        return client;
    }

    // store is built from database, so database must stay declared first; destruction runs in
    // reverse and ends the store before its database.
    test::TestDatabase database;
    TrvStore store{database.db(), 600};
};

// A file-size limit used to end the server with SIGXFSZ on the write that crossed it.
TEST_F(ServeHardeningTest, AWriteBeyondTheFileSizeLimitFailsOnlyItsRequest) {
    test::ServerLaunch launch;
    // The limit leaves 1 MiB of growth above the present file: the 4 MiB upload crosses it, the
    // small one fits.
    launch.fileSizeLimit = std::filesystem::file_size(database.path()) + (1 << 20);
    test::ServerProcess server(TRV_SERVER_BINARY, {"--db", database.path()}, launch);
    const std::string large = "<orderfiles><file><name>BIG.TXT</name><contents>" +
                              std::string(4 << 20, 'x') + "</contents></file></orderfiles>";
    auto refused = agent(server).Post("/trv/Upload?DealerID=D100", large, "text/plain");
    ASSERT_TRUE(refused) << "the server went down with the write";
    EXPECT_EQ(refused->status, 500);
    // agent makes a new client for each request, so this one does not depend on the connection
    // whose upload failed.
    auto small = agent(server).Post(
        "/trv/Upload?DealerID=D100",
        "<orderfiles><file><name>A.TXT</name><contents>x</contents></file></orderfiles>",
        "text/plain");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->body, "1 order file(s) received.");
    // A single order in the store means the refused upload left none behind.
    ASSERT_EQ(store.listOrders(std::nullopt).size(), 1u);
    EXPECT_EQ(store.listOrders(std::nullopt)[0].name, "A.TXT");
}

// Whether a TLS 1.2 handshake with only the given ciphers succeeds.
bool Tls12HandshakeWith(int port, const char* ciphers) {
    // A client context does not verify the server's certificate by default, so the test
    // certificate cannot be what fails the handshake.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The cipher list governs TLS 1.2 and below; without this cap a TLS 1.3 handshake could
    // succeed whatever the list says.
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context, ciphers);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays false when the TCP connection fails too; the ciphers expected to work show that the
    // port does answer.
    bool done = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        done = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(context);
    return done;
}

TEST_F(ServeHardeningTest, Tls12OffersOnlyForwardSecretCiphers) {
    const auto [cert, key] = test::MakeTestCertificate(database.folder());
    std::filesystem::permissions(key, std::filesystem::perms::owner_read);
    test::ServerProcess server(TRV_SERVER_BINARY,
                               {"--db", database.path(), "--tls-cert", cert, "--tls-key", key});
    // AES128-GCM-SHA256 and AES256-SHA256 use RSA key exchange, which has no forward secrecy.
    // ECDHE-RSA-AES128-SHA has it but pairs CBC with SHA-1, and it must be refused as well.
    const std::pair<const char*, bool> cases[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true}, {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"AES128-GCM-SHA256", false},          {"AES256-SHA256", false},
        {"ECDHE-RSA-AES128-SHA", false},
    };
    for (const auto& [ciphers, accepted] : cases) {
        EXPECT_EQ(Tls12HandshakeWith(server.port(), ciphers), accepted) << ciphers;
    }
}

}  // namespace
}  // namespace trv::server
