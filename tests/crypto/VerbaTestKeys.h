#pragma once
// Key folders of the Verba engine for tests: a private and a public folder in a temporary
// folder, key pairs made by the project's key command, and the engine opened on them while
// an object lives.

#include "tests/support/TestSupport.h"

#include <string>

namespace verbatest {

class KeyFolders {
public:
    KeyFolders();
    const std::string& privateDir() const { return private_; }
    const std::string& publicDir() const { return public_; }
    // Another file of the temporary folder.
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Runs the key command for name; false (with its output in the folder) when it fails.
    bool Make(const std::string& name) const;
    std::string PrivateKey(const std::string& name) const;
    std::string PublicKey(const std::string& name) const;

private:
    testsupport::TempDir dir_;
    std::string private_;
    std::string public_;
};

// VerbaInit on the folders; VerbaDone at the end of the scope.
class OpenEngine {
public:
    explicit OpenEngine(const KeyFolders& folders);
    ~OpenEngine();
    OpenEngine(const OpenEngine&) = delete;
    OpenEngine& operator=(const OpenEngine&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The GOST engine counts as absent on this thread while the object lives.
class GostEngineOff {
public:
    GostEngineOff();
    ~GostEngineOff();
    GostEngineOff(const GostEngineOff&) = delete;
    GostEngineOff& operator=(const GostEngineOff&) = delete;
};

}  // namespace verbatest
