#pragma once
// Small fixtures of the local store's tests: the requests for tables and the store's events as
// the store made them, and the program's folder moved into a temporary folder.

#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "session/store/d_server.h"

// Installs itself as the store's table requester while it lives and keeps each request as
// "service group/table whole" or "... changes".
class RecordedRequests {
public:
    RecordedRequests() {
        set_table_requester([this](Ttuz_database_xran&, Td_table_description& t, bool changes) {
            asked.push_back(t.wservis + "/" + t.name + (changes ? " changes" : " whole"));
            return true;
        });
    }
    ~RecordedRequests() { set_table_requester(nullptr); }
    RecordedRequests(const RecordedRequests&) = delete;
    RecordedRequests& operator=(const RecordedRequests&) = delete;

    std::vector<std::string> asked;
};

// The store's events as "kind code table|source|text".
class RecordedEvents {
public:
    TStoreEventCallback Callback() {
        return [this](const TStoreEvent& e) {
            events.push_back(e.kind + " " + e.code + " " + e.table + "|" + e.source + "|" + e.text);
        };
    }
    std::vector<std::string> events;
};

// The program's path in folder while it lives: the store's folders are made below it.
class ProgramIn {
public:
    explicit ProgramIn(const std::string& folder) : saved_(ProgramPath()) { SetProgramPath(folder + "/torgclient"); }
    ~ProgramIn() { SetProgramPath(saved_); }
    ProgramIn(const ProgramIn&) = delete;
    ProgramIn& operator=(const ProgramIn&) = delete;

private:
    std::string saved_;
};
