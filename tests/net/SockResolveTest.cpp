// Name resolution without DNS: only "localhost", numeric addresses and the local host entries.
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

std::uint32_t Value(const char* text) {
    std::uint32_t value = 0;
    EXPECT_TRUE(IPv4ToInt(text, value)) << text;
    return value;
}

// Name and Alias are set alike, and the number is derived from the text, so the two address forms
// cannot disagree.
THostEntry Entry(const std::string& name, const char* ip) {
    THostEntry entry;
    entry.Name = entry.Alias = name;
    entry.IPv4Text = ip;
    entry.Address = Value(ip);
    return entry;
}

std::string HostName() {
    // The call is told of one byte less than the zeroed buffer holds, so a truncated name still
    // ends in a zero.
    char buffer[1025] = {};
    return gethostname(buffer, sizeof buffer - 1) == 0 ? buffer : "";
}

// Tests install the local host entries they need and get the previous ones back.
class LocalHosts : public testing::Test {
protected:
    // The entries are shared by the whole process. Starting from empty ones keeps a test from
    // depending on what ran before it.
    void SetUp() override {
        saved_ = GetComputerNames();
        SetComputerNames({});
    }
    void TearDown() override { SetComputerNames(saved_); }

    static TComputerNames Workstation() {
        return {Entry("localhost", "127.0.0.1"), Entry("Workstation-7", "10.0.0.7")};
    }

private:
    TComputerNames saved_;
};

struct LookupCase {
    const char* host;
    bool found;
    const char* answer;   // the host after the look-up
    const char* address;  // the address after the look-up ("" for untouched)
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << '"' << c.host << '"'; }

class LocalHostLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(LocalHostLookup, AnswersFromTheEntries) {
    const LookupCase& c = GetParam();
    const TComputerNames hosts{Entry("localhost", "127.0.0.1"), Entry("Workstation-7", "10.0.0.7")};
    std::string host = c.host;
    // A marker that no table address equals: a miss must leave it untouched, which the last
    // expectation checks when the case's address is empty.
    std::uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(SockLookupLocalHost(hosts, host, address), c.found);
    EXPECT_EQ(host, c.answer);
    EXPECT_EQ(address, *c.address ? Value(c.address) : 0xDEADBEEF);
}

INSTANTIATE_TEST_SUITE_P(Table, LocalHostLookup,
                         testing::Values(LookupCase{"WORKSTATION-7", true, "Workstation-7", "10.0.0.7"},
                                         LookupCase{"workstation-7", true, "Workstation-7", "10.0.0.7"},
                                         LookupCase{"LocalHost", true, "localhost", "127.0.0.1"},
                                         LookupCase{"10.0.0.7", true, "Workstation-7", "10.0.0.7"},
                                         LookupCase{"010.000.000.007", true, "Workstation-7", "10.0.0.7"},
                                         LookupCase{"127.0.0.1", true, "localhost", "127.0.0.1"},
                                         LookupCase{"127.0.0.2", false, "127.0.0.2", ""},
                                         LookupCase{"Workstation-8", false, "Workstation-8", ""},
                                         LookupCase{"", false, "", ""}));

TEST(LocalHostLookupOrder, TheComputerEntryComesFirst) {
    const TComputerNames hosts{Entry("localhost", "127.0.0.1"), Entry("vm", "127.0.0.1")};
    std::string host = "127.0.0.1";
    std::uint32_t address = 0;
    ASSERT_TRUE(SockLookupLocalHost(hosts, host, address));
    EXPECT_EQ(host, "vm");
}

TEST(LocalHostLookupOrder, CyrillicNamesIgnoreCase) {
    const TComputerNames hosts{Entry("localhost", "127.0.0.1"), Entry("Рабочая-7", "10.0.0.7")};
    // These letters take two bytes each in UTF-8, so folding only ASCII letters would miss the
    // entry.
    std::string host = "РАБОЧАЯ-7";
    std::uint32_t address = 0;
    ASSERT_TRUE(SockLookupLocalHost(hosts, host, address));
    EXPECT_EQ(host, "Рабочая-7");
}

TEST(LocalHostLookupOrder, UnresolvedEntriesNeverAnswer) {
    TComputerNames hosts;
    hosts.LocalHost.Name = hosts.LocalHost.Alias = "localhost";
    hosts.Computer.Name = hosts.Computer.Alias = "Workstation-7";
    std::string host = "workstation-7";
    std::uint32_t address = 5;
    EXPECT_FALSE(SockLookupLocalHost(hosts, host, address));
    host = "0.0.0.0";
    EXPECT_FALSE(SockLookupLocalHost(hosts, host, address));
    EXPECT_EQ(address, 5u);
}

// The computer's own name in other letters gives the stored alias and address; no resolver
// could answer 10.0.0.7 for it.
TEST_F(LocalHosts, ResolveHostAnswersTheComputerLocally) {
    SetComputerNames(Workstation());
    std::string host = "WORKSTATION-7";
    std::uint32_t address = 0;
    EXPECT_EQ(SockResolveHost(host, address), 0);
    EXPECT_EQ(host, "Workstation-7");
    EXPECT_EQ(address, Value("10.0.0.7"));
    // The numeric form is answered from the entries too, and the host changes from the number to
    // the alias.
    host = "10.0.0.7";
    EXPECT_TRUE(SockResolveHostOK(host, address));
    EXPECT_EQ(host, "Workstation-7");
}

TEST_F(LocalHosts, ResolveHostOfLocalNamesAndNumbers) {
    // SetUp left the entries empty, so nothing installed answers here. The host is only checked
    // for not being empty, since the name a resolver returns depends on the machine.
    std::string host = "localhost";
    std::uint32_t address = 0;
    EXPECT_EQ(SockResolveHost(host, address), 0);
    EXPECT_EQ(address, 0x0100007Fu);
    EXPECT_FALSE(host.empty());

    host = "127.0.0.1";
    EXPECT_TRUE(SockResolveHostOK(host, address));
    EXPECT_EQ(address, 0x0100007Fu);

    // An empty host counts as success with address 0 and overwrites the 7, unlike a miss in
    // SockLookupLocalHost, which leaves the address alone.
    host.clear();
    address = 7;
    EXPECT_EQ(SockResolveHost(host, address), 0);
    EXPECT_EQ(address, 0u);
}

TEST_F(LocalHosts, LocalHostNameAndIPComeFromTheComputerEntry) {
    const std::string name = HostName();
    ASSERT_FALSE(name.empty());
    SetComputerNames({Entry("localhost", "127.0.0.1"), Entry(name, "10.0.0.7")});
    std::string answer, ip;
    SockLocalHostNameAndIP(answer, ip);
    EXPECT_EQ(answer, name);
    EXPECT_EQ(ip, "10.0.0.7");
}

TEST_F(LocalHosts, UpdateFillsBothEntries) {
    // The computer's name must resolve from the hosts file, not from DNS.
    const std::string name = HostName();
    std::ifstream hostsFile("/etc/hosts");
    std::string line;
    bool listed = false;
    while (std::getline(hostsFile, line) && !listed) {
        // Cuts off a trailing comment. Without a '#', find gives npos and substr keeps the whole
        // line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word;  // the address
        while (words >> word) listed = listed || word == name;
    }
    if (!listed) GTEST_SKIP() << "the computer's name is not in /etc/hosts";

    // Replaces the shared entries, which TearDown puts back. The computer's own address varies by
    // machine, so below it is checked only for being valid and for agreeing in its text and number
    // forms.
    SockUpdateLocalHosts();
    const TComputerNames hosts = GetComputerNames();
    EXPECT_EQ(hosts.LocalHost.Alias, "localhost");
    EXPECT_EQ(hosts.LocalHost.IPv4Text, "127.0.0.1");
    EXPECT_EQ(hosts.LocalHost.Address, 0x0100007Fu);
    EXPECT_EQ(hosts.Computer.Alias, name);
    EXPECT_TRUE(IsIPv4(hosts.Computer.IPv4Text));
    EXPECT_EQ(IntToIPv4(hosts.Computer.Address), hosts.Computer.IPv4Text);
}

TEST(SockResolve, NumericAndLocalHostAddresses) {
    EXPECT_EQ(SockResolveIPv4("127.0.0.1"), 0x0100007Fu);
    EXPECT_EQ(SockResolveIPv4("localhost"), 0x0100007Fu);
    // An empty name gives 0, the same number as 0.0.0.0. The text variant writes that address out,
    // replacing the text of the call before.
    EXPECT_EQ(SockResolveIPv4(""), 0u);
    std::string text;
    EXPECT_EQ(SockResolveIPv4Text("10.20.30.40", text), Value("10.20.30.40"));
    EXPECT_EQ(text, "10.20.30.40");
    EXPECT_EQ(SockResolveIPv4Text("", text), 0u);
    EXPECT_EQ(text, "0.0.0.0");
}

TEST(SockResolve, ServicePorts) {
    // 0 stands for a service that was not found.
    EXPECT_EQ(SockServicePort("no-such-service-here", "tcp"), 0);
    EXPECT_EQ(SockServicePort("", "tcp"), 0);
    if (SockServicePort("http", "tcp") == 0) GTEST_SKIP() << "no services database";
    // The port is in host byte order: 80 left in network order would read as 20480 on a
    // little-endian machine.
    EXPECT_EQ(SockServicePort("http", "tcp"), 80);
    // An empty protocol does not prevent a match.
    EXPECT_EQ(SockServicePort("https", ""), 443);
}

}  // namespace
