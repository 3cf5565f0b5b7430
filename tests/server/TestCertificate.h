#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace trv::server::test {

// A certificate for 127.0.0.1 (by name and by address) signed by itself, and its key, for a
// test's TLS server.
struct TestCertificate {
    std::string certificate;
    std::string key;
};

// Made by openssl as cert.pem and key.pem in `folder`; throws when openssl fails.
inline TestCertificate MakeTestCertificate(const std::filesystem::path& folder) {
    TestCertificate made{(folder / "cert.pem").string(), (folder / "key.pem").string()};
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        made.key + " -out " + made.certificate + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl could not make a certificate in " + folder.string());
    }
    return made;
}

}  // namespace trv::server::test
