#pragma once
// Registry settings that arrive as a dataset, one row per value (columns path, value, type,
// zstr, zint, zbin), written below a base key. The key work goes through TRegistryKeys, so
// that the walk over the rows does not depend on a registry being there.
//
// User-interface thread only.

#include "foundation/mxTypes.h"

#include <cstdint>
#include <string>

class TClientDataSet;

// One root of a registry with at most one open key, to which values are written.
class TRegistryKeys {
public:
    virtual ~TRegistryKeys() = default;
    virtual bool KeyExists(const std::string& key) = 0;
    // Creates the key and opens it; false when it cannot be created.
    virtual bool CreateKey(const std::string& key) = 0;
    virtual bool OpenKey(const std::string& key) = 0;
    // Closes the open key; nothing when none is open.
    virtual void CloseKey() = 0;
    // Of the open key.
    virtual bool ValueExists(const std::string& name) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    virtual void WriteInteger(const std::string& name, std::int32_t value) = 0;
    virtual void WriteBinary(const std::string& name, const std::string& bytes) = 0;
};

// The registry roots the settings are written under.
enum class TRegistryRoot : std::uint8_t { CurrentUser, LocalMachine };

// The types of the "type" column: 1 and 2 are texts, 3 an integer, any other binary data.
enum TRegistryValueType : std::int32_t { rvString = 1, rvExpandString = 2, rvInteger = 3 };

// Writes each row's value under baseKey + "\" + its path (pathOverride instead of every row's
// path when given): the key is opened once for a run of rows of the same path, and created
// when missing. A value is written when overwrite is set or it does not exist yet. When a list
// is given, it gets every key created and, for every value that did not exist, the key, a
// backspace character and the value's name, so that the caller can take them out again.
// False, after the rows before it, for a key that can be neither opened nor created, and for
// no dataset or a closed one.
bool WriteRegDataSetRows(TClientDataSet* dataSet, TRegistryKeys& registry, const std::string& baseKey,
                         const std::string& pathOverride, bool overwrite, TStrArray* createdList);
// The settings of a data packet (a client dataset's file image held in a string) written into
// the registry under the root key. This system has no registry: the call is logged under
// "error" and answers false.
bool WriteRegDataSet(const std::string& packet, TRegistryRoot rootKey, const std::string& baseKey,
                     const std::string& pathOverride, bool overwrite, TStrArray* createdList);
