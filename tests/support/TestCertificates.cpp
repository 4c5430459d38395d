/*
 * Builds a small set of test certificates by running the openssl command in the object's temporary
 * folder. Steps hand work on through files: a key feeds a signing request, which the CA's key
 * turns into a certificate. The steps are joined by &&, so the first failure skips the rest and
 * gives false.
 */
#include "tests/support/TestCertificates.h"

namespace testsupport {

bool TestCertificates::Make() {
    const std::string log = File("openssl.log");
    const auto key = [&](const std::string& name, bool enciphered = false) {
        std::vector<std::string> argv{"openssl", "genpkey",          "-algorithm",
                                      "EC",      "-pkeyopt",         "ec_paramgen_curve:P-256",
                                      "-out",    File(name + ".key")};
        if (enciphered) {
            // Whatever reads this key file later must give the same password.
            argv.insert(argv.end(), {"-aes-256-cbc", "-pass", std::string("pass:") + ClientKeyPassword});
        }
        return Run(argv, log) == 0;
    };
    const auto ca = [&](const std::string& name, const std::string& subject) {
        return key(name) &&
               Run({"openssl", "req", "-x509", "-new", "-key", File(name + ".key"), "-subj", subject, "-days", "2",
                    "-out", File(name + ".pem"), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"},
                   log) == 0;
    };
    const auto leaf = [&](const std::string& name, const std::string& subject, const std::string& extensions,
                          bool enciphered) {
        // The signing step takes the extensions from this file; the request carries none.
        testsupport::WriteBytes(File(name + ".ext"), extensions);
        std::vector<std::string> request{
            "openssl", "req", "-new", "-key", File(name + ".key"), "-subj", subject, "-out", File(name + ".csr")};
        // Without the password openssl would stop to ask for it.
        if (enciphered) request.insert(request.end(), {"-passin", std::string("pass:") + ClientKeyPassword});
        // The request built above runs only once key() has written its key: for "client",
        // client.key, then client.csr, then client.pem.
        return key(name, enciphered) && Run(request, log) == 0 &&
               Run({"openssl", "x509", "-req", "-in", File(name + ".csr"), "-CA", File("ca.pem"), "-CAkey",
                    File("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", File(name + ".ext"), "-out",
                    File(name + ".pem")},
                   log) == 0;
    };
    // "ca" comes first because every leaf is signed with ca.pem and ca.key.
    return ca("ca", "/CN=Test CA") && ca("other-ca", "/CN=Other CA") &&
           leaf("server", "/O=Test/CN=localhost",
                "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", false) &&
           leaf("wrongname", "/O=Test/CN=elsewhere.invalid",
                "subjectAltName=DNS:elsewhere.invalid\nextendedKeyUsage=serverAuth\n", false) &&
           leaf("client", "/O=Test/CN=client", "extendedKeyUsage=clientAuth\n", true) &&
           Run({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "dh_param:ffdhe2048", "-out",
                File("dh.pem")},
               log) == 0;
}

}  // namespace testsupport
