#pragma once
// The test programs' throwaway certificates, and the base of a suite that makes them once.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

// Throwaway certificates in a temporary folder:
//   ca.pem               the CA that signed every certificate below
//   server.pem/.key      for localhost and 127.0.0.1
//   wrongname.pem/.key   for another host name only
//   client.pem/.key      a client's, its key enciphered with ClientKeyPassword
//   other-ca.pem         a CA that signed nothing here
//   dh.pem               DH parameters
class TestCertificates {
public:
    static constexpr const char* ClientKeyPassword = "Key-Pass1";

    // False when the openssl command could not make them.
    bool Make();
    std::string File(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
};

// A suite over the test certificates: made before its first test, removed after its last.
template <class Base = ::testing::Test>
class WithTestCertificates : public Base {
protected:
    static void SetUpTestSuite() {
        certificates_ = std::make_unique<TestCertificates>();
        made_ = certificates_->Make();
    }
    static void TearDownTestSuite() { certificates_.reset(); }

    // For the tests' set-up; the failure names the package that brings the openssl command.
    static ::testing::AssertionResult CertificatesMade() {
        if (made_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the openssl command could not make the test certificates (the Debian package openssl, "
                  "which scripts/install-deps installs)";
    }
    static const TestCertificates& Certificates() { return *certificates_; }
    static std::string CertificateFile(const std::string& name) { return certificates_->File(name); }

private:
    static inline std::unique_ptr<TestCertificates> certificates_;
    static inline bool made_ = false;
};

}  // namespace testsupport
