#include "support/TestCertificates.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

int Run(const std::vector<std::string>& argv, const std::string& log, const std::string& input)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[0], 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[0]);
    if (!input.empty() && write(pipeFds[1], input.data(), input.size()) < 0) {
        // The program reads nothing: its status tells.
    }
    close(pipeFds[1]);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TestCertificates::Make()
{
    const std::string log = File("openssl.log");
    const auto key = [&](const std::string& name, bool enciphered = false) {
        std::vector<std::string> argv{"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                      "ec_paramgen_curve:P-256", "-out", File(name + ".key")};
        if (enciphered) {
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
        testsupport::WriteBytes(File(name + ".ext"), extensions);
        std::vector<std::string> request{"openssl", "req", "-new", "-key", File(name + ".key"), "-subj", subject,
                                         "-out", File(name + ".csr")};
        if (enciphered)
            request.insert(request.end(), {"-passin", std::string("pass:") + ClientKeyPassword});
        return key(name, enciphered) && Run(request, log) == 0 &&
               Run({"openssl", "x509", "-req", "-in", File(name + ".csr"), "-CA", File("ca.pem"), "-CAkey",
                    File("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", File(name + ".ext"), "-out",
                    File(name + ".pem")},
                   log) == 0;
    };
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
