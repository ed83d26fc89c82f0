#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "velmora_test_paths.h"

namespace testsupport {

// A throw-away test authority with server certificates (P-256 keys), made once per test program by
// testbed/hub/make_test_certificate.sh into a temporary folder that is removed at exit.
struct TestCertificate {
    bool made = false;
    std::string folder;
    std::string caPem;      // the authority clients trust
    std::string serverPem;  // for 127.0.0.1 and localhost, with the authority
    std::string serverKey;
    std::string otherHostPem;  // for "other.example" only
    std::string otherHostKey;

    ~TestCertificate() {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

inline const TestCertificate& testCertificate() {
    static const TestCertificate certificate = [] {
        TestCertificate c;
        char pattern[] = "/tmp/velmora-cert.XXXXXX";
        if (!mkdtemp(pattern)) {
            return c;
        }
        c.folder = pattern;
        const std::string command = std::string(VELMORA_SOURCE_DIR) +
                                    "/testbed/hub/make_test_certificate.sh '" + c.folder + "' ec";
        c.made = std::system(command.c_str()) == 0;
        c.caPem = c.folder + "/ca.pem";
        c.serverPem = c.folder + "/server.pem";
        c.serverKey = c.folder + "/server.key";
        c.otherHostPem = c.folder + "/other-host.pem";
        c.otherHostKey = c.folder + "/other-host.key";
        return c;
    }();
    return certificate;
}

}  // namespace testsupport
