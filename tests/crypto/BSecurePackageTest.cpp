// Security sessions: the token handshake in both modes, refused tokens, message keys and
// message encipherment in every mode between a client and a server context.
#include "crypto/BSecurePackage.h"

#include "crypto/CryptoConstants.h"
#include "crypto/acPGPCore.h"

#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr char kUser[] = "trader01";
// The Cyrillic letters take two bytes each in UTF-8, so this password also checks that fields are
// cut at their separators and not at character counts.
constexpr char kPassword[] = "Пароль-01";
constexpr char kServer[] = "apserver";
constexpr char kServerPassword[] = "server-secret";
constexpr char kKey32[] = "00112233445566778899AABBCCDDEEFF";

using Ctx = std::unique_ptr<TSecurityContext>;

// A token as it travels: its text in a zero-filled buffer of `size` bytes.
std::string Buffer(const std::string& text, std::size_t size) {
    std::string out = text;
    // Fills up with zero bytes. A text longer than the size would be cut, so the size must be at
    // least that of the text.
    out.resize(size, '\0');
    return out;
}

// Gives a context that is ready for its first step: a handshake needs a name and a value, and they
// can be set just once.
Ctx Make(const char* package, char side, const char* name, const char* value) {
    Ctx ctx = SecurityContextCreate(package, side);
    EXPECT_EQ(ctx->UsedSecureParam(name, value), SCTX_OK);
    return ctx;
}

// The text of a token this side wrote, without its zero fill.
std::string TokenTextForTest(const std::string& token) { return token.substr(0, token.find('\0')); }

// Runs the shared-secret handshake; true when both sides completed.
bool Handshake(TSecurityContext& client, TSecurityContext& server) {
    std::string toServer, toClient;
    // The client opens the handshake with empty input, as there is no token to answer yet.
    if (client.ClientStep("", toServer) != SCTX_CONTINUE_NEEDED) return false;
    // Three rounds are enough: S1 is answered with S1, S2 with S2, and S3 with the server's S3, on
    // which the client completes. The limit ends the loop if the two sides kept asking for more.
    for (int round = 0; round < 4; ++round) {
        const TSecCtxStatus s = server.ServerStep(toServer, toClient);
        if (s != SCTX_CONTINUE_NEEDED && s != SCTX_COMPLETED) return false;
        const TSecCtxStatus c = client.ClientStep(toClient, toServer);
        // The server completes one step before the client, so by now both must be done.
        if (c == SCTX_COMPLETED) return server.Completed();
        if (c != SCTX_CONTINUE_NEEDED) return false;
    }
    return false;
}

class SecurityPackage : public ::testing::Test {
protected:
    // Bound before and after each test, because one of them declares the engine missing and would
    // otherwise spoil the tests that follow.
    void SetUp() override { pgptest::BindEngine(); }
    void TearDown() override { pgptest::BindEngine(); }
};

TEST_F(SecurityPackage, SharedSecretHandshakeTokenByToken) {
    Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
    Ctx server = Make(kAnyPkg, 'S', kUser, kPassword);
    std::string c, s;
    ASSERT_EQ(client->ClientStep("", c), SCTX_CONTINUE_NEEDED);
    // The state name with its separator takes 21 bytes, the name and the password follow, each
    // closed by a semicolon, and zeros fill the token to 512 bytes.
    EXPECT_EQ(c, Buffer(std::string("CLIENT_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";", 512));
    ASSERT_EQ(server->ServerStep(c, s), SCTX_CONTINUE_NEEDED);
    // The server returns the same name and password, by which the client checks that the server
    // knows them too.
    EXPECT_EQ(s, Buffer(std::string("SERVER_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";", 512));
    ASSERT_EQ(client->ClientStep(s, c), SCTX_CONTINUE_NEEDED);
    // From the second state on, tokens carry the state name alone.
    EXPECT_EQ(c, Buffer("CLIENT_SCTX_STATE_S2", 512));
    ASSERT_EQ(server->ServerStep(c, s), SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(s, Buffer("SERVER_SCTX_STATE_S2", 512));
    ASSERT_EQ(client->ClientStep(s, c), SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(c, Buffer("CLIENT_SCTX_STATE_S3", 512));
    ASSERT_EQ(server->ServerStep(c, s), SCTX_COMPLETED);
    EXPECT_EQ(s, Buffer("SERVER_SCTX_STATE_S3", 512));
    ASSERT_EQ(client->ClientStep(s, c), SCTX_COMPLETED);
    // The client has the last word in this mode and nothing left to send, so callers must not
    // forward an empty token.
    EXPECT_EQ(c, "");
    EXPECT_TRUE(client->Completed());
    EXPECT_EQ(client->Mode(), 'S');
    // One for each of the four successful client steps above.
    EXPECT_EQ(client->Step(), 4);
    // Both sides use the same name in this mode, so each reports it as that of its peer.
    EXPECT_EQ(client->PeerName(), kUser);
    EXPECT_EQ(server->PeerName(), kUser);
    // A completed context refuses further steps.
    EXPECT_EQ(client->ClientStep("", c), SCTX_GENERAL_ERROR);
    EXPECT_EQ(server->ServerStep("CLIENT_SCTX_STATE_S1;a;b;", s), SCTX_GENERAL_ERROR);
}

TEST_F(SecurityPackage, CredentialHandshakeThroughAnAuthority) {
    // The authority and the client share the user's password.
    Ctx authority = Make(kAnyPkg, 'A', "authority", kPassword);
    Ctx first = Make(kAnyPkg, 'C', kUser, kPassword);
    // The authority can issue a record after this handshake and not before; the client's name and
    // password in the record come from it.
    ASSERT_TRUE(Handshake(*first, *authority));
    std::string record;
    ASSERT_EQ(authority->MakeCredentialRecord(kServer, kServerPassword, record), SCTX_OK);
    // The record joins two pairs: who the client is, and which server it may go to with that
    // server's password. The text is 65 bytes long, well inside the 200 bytes that the client
    // passes on.
    const std::string recordText =
        std::string("CREDENTIALRECORD;") + kUser + ";" + kPassword + ";" + kServer + ";" + kServerPassword + ";";
    EXPECT_EQ(record, Buffer(recordText, 1024));

    // With the record the client is admitted by a server that does not know its password. Its
    // first token carries the record's first 200 bytes.
    Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
    // This server knows just its own name and password. It learns the client's from the token and
    // checks its own against the record.
    Ctx server = Make(kAnyPkg, 'S', kServer, kServerPassword);
    std::string c, s;
    ASSERT_EQ(client->ClientStep(record, c), SCTX_CONTINUE_NEEDED);
    // This first token is 1024 bytes long, not 512 as the others, to have room for the part of the
    // record.
    EXPECT_EQ(
        c, Buffer(std::string("CLIENT_SCTX_STATE_K1;") + kUser + ";" + kPassword + ";" + record.substr(0, 200), 1024));
    ASSERT_EQ(server->ServerStep(c, s), SCTX_CONTINUE_NEEDED);
    // The server answers with its own name, without a password.
    EXPECT_EQ(s, Buffer(std::string("SERVER_SCTX_STATE_K1;") + kServer + ";", 512));
    // Unlike in shared-secret mode, the client completes while it still has a token to send. That
    // token must be delivered, or the server stays unfinished.
    ASSERT_EQ(client->ClientStep(s, c), SCTX_COMPLETED);
    EXPECT_EQ(c, Buffer("CLIENT_SCTX_STATE_K2", 512));
    EXPECT_EQ(client->PeerName(), kServer);
    ASSERT_EQ(server->ServerStep(c, s), SCTX_COMPLETED);
    EXPECT_EQ(server->PeerName(), kUser);
    EXPECT_EQ(server->Mode(), 'K');

    // A record for another server is refused.
    Ctx other = Make(kAnyPkg, 'S', "another", kServerPassword);
    Ctx client2 = Make(kAnyPkg, 'C', kUser, kPassword);
    // The client takes the record without complaint; the refusal comes from the server, whose
    // password fits while its name does not.
    ASSERT_EQ(client2->ClientStep(record, c), SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(other->ServerStep(c, s), SCTX_INVALID_TOKEN);

    // A record given as its text alone is read the same; one with no text is refused.
    Ctx client3 = Make(kAnyPkg, 'C', kUser, kPassword);
    Ctx server3 = Make(kAnyPkg, 'S', kServer, kServerPassword);
    ASSERT_EQ(client3->ClientStep(recordText, c), SCTX_CONTINUE_NEEDED);
    // The token is filled to its full size even if the record came without its zeros.
    EXPECT_EQ(c.size(), 1024u);
    EXPECT_EQ(server3->ServerStep(c, s), SCTX_CONTINUE_NEEDED);
    Ctx client4 = Make(kAnyPkg, 'C', kUser, kPassword);
    EXPECT_EQ(client4->ClientStep(std::string(1024, '\0'), c), SCTX_INVALID_TOKEN);
    EXPECT_EQ(c, "");
}

TEST_F(SecurityPackage, CredentialRecordsOnlyFromACompletedAuthority) {
    Ctx authority = Make(kAnyPkg, 'A', "authority", kPassword);
    Ctx server = Make(kAnyPkg, 'S', "server", kPassword);
    std::string record;
    // No handshake has taken place, so the authority has no client to write into the record.
    EXPECT_EQ(authority->MakeCredentialRecord(kServer, kServerPassword, record), SCTX_NOT_AUTHORIZED);
    // A plain server may not issue records at all, which is an error of another kind than an
    // authority that is not ready yet.
    EXPECT_EQ(server->MakeCredentialRecord(kServer, kServerPassword, record), SCTX_GENERAL_ERROR);
    // The empty name is reported although this authority has not completed either: arguments are
    // checked before the state.
    EXPECT_EQ(authority->MakeCredentialRecord("", kServerPassword, record), SCTX_GENERAL_ERROR);
}

TEST_F(SecurityPackage, WrongFieldsFailTheHandshake) {
    const std::string good = std::string("SERVER_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";";
    const struct {
        const char* name;
        std::string serverS1;
    } cases[] = {
        {"other password", std::string("SERVER_SCTX_STATE_S1;") + kUser + ";wrong;"},
        {"other state", std::string("SERVER_SCTX_STATE_S2;") + kUser + ";" + kPassword + ";"},
        {"no password field", std::string("SERVER_SCTX_STATE_S1;") + kUser},
        {"short token", "SERVER_SCTX"},
        {"one byte", "S"},
    };
    for (const auto& c : cases) {
        // A new client for each case, so that one refusal cannot influence the next.
        Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
        std::string out;
        ASSERT_EQ(client->ClientStep("", out), SCTX_CONTINUE_NEEDED);
        EXPECT_EQ(client->ClientStep(c.serverS1, out), SCTX_INVALID_TOKEN) << c.name;
        // A refused token sends the client back to step 0 and leaves neither an answer nor a peer
        // name behind.
        EXPECT_EQ(client->Step(), 0) << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(client->PeerName(), "") << c.name;
        // The handshake starts over from step 0.
        ASSERT_EQ(client->ClientStep("", out), SCTX_CONTINUE_NEEDED) << c.name;
        // The same context accepts a good token after starting over; it need not be created again.
        EXPECT_EQ(client->ClientStep(good, out), SCTX_CONTINUE_NEEDED) << c.name;
    }

    // State tokens shorter than their 20 characters are refused, not over-read.
    Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
    std::string out;
    ASSERT_EQ(client->ClientStep("", out), SCTX_CONTINUE_NEEDED);
    ASSERT_EQ(client->ClientStep(good, out), SCTX_CONTINUE_NEEDED);
    // 19 characters, one short of a complete state name.
    EXPECT_EQ(client->ClientStep("SERVER_SCTX_STATE_S", out), SCTX_INVALID_TOKEN);

    // One server serves the whole table: a refusal at the first step leaves it at step 0, ready
    // for the next case.
    Ctx server = Make(kAnyPkg, 'S', kUser, kPassword);
    const struct {
        const char* name;
        std::string token;
    } serverCases[] = {
        {"other password", std::string("CLIENT_SCTX_STATE_S1;") + kUser + ";wrong;"},
        {"unknown state", "CLIENT_SCTX_STATE_X1;a;b;"},
        {"short", "C"},
        {"credential without record", std::string("CLIENT_SCTX_STATE_K1;") + kUser + ";" + kPassword + ";"},
    };
    for (const auto& c : serverCases) {
        EXPECT_EQ(server->ServerStep(c.token, out), SCTX_INVALID_TOKEN) << c.name;
        EXPECT_EQ(server->Step(), 0) << c.name;
    }
    // Empty input is a wrong call and not a wrong token, hence the different code.
    EXPECT_EQ(server->ServerStep("", out), SCTX_GENERAL_ERROR);
    ASSERT_EQ(server->ServerStep(std::string("CLIENT_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";", out),
              SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(server->ServerStep("CLIENT_SCTX_STATE_S", out), SCTX_INVALID_TOKEN);
    // Here the sides differ: after its first step the server keeps its place when a token is
    // refused and accepts the right one on the next line, whereas a refused client starts over.
    EXPECT_EQ(server->Step(), 1);
    EXPECT_EQ(server->ServerStep("CLIENT_SCTX_STATE_S2", out), SCTX_CONTINUE_NEEDED);
}

TEST_F(SecurityPackage, TokensLongerThanTheirBufferGoWhole) {
    // A name and password that do not fit the buffer are sent whole, never cut.
    const std::string longName(3000, 'n');
    const std::string longValue(2000, 'v');
    Ctx client = Make(kAnyPkg, 'C', longName.c_str(), longValue.c_str());
    Ctx server = Make(kAnyPkg, 'S', "server", longValue.c_str());
    std::string c, s;
    ASSERT_EQ(client->ClientStep("", c), SCTX_CONTINUE_NEEDED);
    // 21 + 3000 + 1 + 2000 + 1 = 5023 bytes: the state name, then both fields with their
    // separators, and no zero fill.
    EXPECT_EQ(c.size(), 21 + longName.size() + 1 + longValue.size() + 1);
    ASSERT_EQ(server->ServerStep(c, s), SCTX_CONTINUE_NEEDED);
    // The server's own parameter name is "server", yet it accepts the client: in this mode the
    // passwords must agree, and the name is taken from the token.
    EXPECT_EQ(server->PeerName(), longName);
    ASSERT_EQ(client->ClientStep(s, c), SCTX_CONTINUE_NEEDED);
    // The size grows for one token and not for good; the next, short one is 512 bytes again.
    EXPECT_EQ(c.size(), 512u);
}

// Each side reads a peer's token up to its first zero byte: the text alone (as a shorter peer
// sends it), the text in a buffer of any size, and refuses a token with no text.
TEST_F(SecurityPackage, TokensAreReadUpToTheirText) {
    const std::string s1 = std::string("SERVER_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";";
    const struct {
        const char* name;
        std::size_t size;  // 0: the text alone
    } cases[] = {{"text alone", 0}, {"512 bytes", 512}, {"4096 bytes", 4096}};
    for (const auto& c : cases) {
        Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
        Ctx server = Make(kAnyPkg, 'S', kUser, kPassword);
        std::string out, answer;
        ASSERT_EQ(client->ClientStep("", out), SCTX_CONTINUE_NEEDED);
        // The client's token with its zeros removed, to be sent on in each of the three sizes.
        const std::string clientS1 = TokenTextForTest(out);
        EXPECT_EQ(server->ServerStep(c.size ? Buffer(clientS1, c.size) : clientS1, answer), SCTX_CONTINUE_NEEDED)
            << c.name;
        EXPECT_EQ(client->ClientStep(c.size ? Buffer(s1, c.size) : s1, out), SCTX_CONTINUE_NEEDED) << c.name;
        EXPECT_EQ(client->ClientStep(c.size ? Buffer("SERVER_SCTX_STATE_S2", c.size) : "SERVER_SCTX_STATE_S2", out),
                  SCTX_CONTINUE_NEEDED)
            << c.name;
    }
    // A zero byte ends the text even inside a state name: the rest is never read.
    Ctx client = Make(kAnyPkg, 'C', kUser, kPassword);
    std::string out;
    ASSERT_EQ(client->ClientStep("", out), SCTX_CONTINUE_NEEDED);
    std::string cut = s1;
    // Index 10 lies inside the state name, so the text that is left is "SERVER_SCT", although the
    // full token still follows the zero byte.
    cut[10] = '\0';
    EXPECT_EQ(client->ClientStep(cut, out), SCTX_INVALID_TOKEN);

    // No text: refused by both sides, at the first step and later.
    const std::string empty(512, '\0');
    Ctx server = Make(kAnyPkg, 'S', kUser, kPassword);
    EXPECT_EQ(server->ServerStep(empty, out), SCTX_INVALID_TOKEN);
    EXPECT_EQ(out, "");
    ASSERT_EQ(server->ServerStep(std::string("CLIENT_SCTX_STATE_S1;") + kUser + ";" + kPassword + ";", out),
              SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(server->ServerStep(empty, out), SCTX_INVALID_TOKEN);
    // As with other refused tokens, the server stays where it was.
    EXPECT_EQ(server->Step(), 1);
    Ctx client2 = Make(kAnyPkg, 'C', kUser, kPassword);
    ASSERT_EQ(client2->ClientStep("", out), SCTX_CONTINUE_NEEDED);
    EXPECT_EQ(client2->ClientStep(empty, out), SCTX_INVALID_TOKEN);
    EXPECT_EQ(client2->Step(), 0);
}

TEST_F(SecurityPackage, SecureParameterOnceAndBeforeTheHandshake) {
    Ctx ctx = SecurityContextCreate(kAnyPkg, 'C');
    std::string out;
    // Without a parameter there is nothing to prove.
    EXPECT_EQ(ctx->ClientStep("", out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx->UsedSecureParam("", "value"), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx->UsedSecureParam("name", ""), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx->UsedSecureParam("first", "value1"), SCTX_OK);
    EXPECT_EQ(ctx->UsedSecureParam("second", "value2"), SCTX_GENERAL_ERROR);
    // The refused second call left the first parameter in force.
    EXPECT_EQ(ctx->ParamName(), "first");
    // Sides: anything but 'S' and 'A' is a client, which takes no server steps.
    EXPECT_EQ(SecurityContextCreate(kAnyPkg, 'x')->Side(), 'C');
    // The token would suit a server that knows these values, so the side alone is the reason for
    // the refusal.
    EXPECT_EQ(ctx->ServerStep("CLIENT_SCTX_STATE_S1;first;value1;", out), SCTX_GENERAL_ERROR);
    Ctx server = Make(kAnyPkg, 'S', "s", "v");
    EXPECT_EQ(server->ClientStep("", out), SCTX_GENERAL_ERROR);
}

TEST_F(SecurityPackage, PackageNamesAndCreationErrors) {
    // An unknown package name still gives a context, never a null pointer here. Callers have to
    // read ErrorText to learn that creation failed.
    EXPECT_EQ(SecurityContextCreate("VERBASecuPkgA", 'C')->ErrorText(), "Create:'Unknown SecPkgName'");
    EXPECT_EQ(SecurityContextCreate("Other", 'C')->PackageName(), "");
    EXPECT_EQ(SecurityContextCreate(kDummySecuPkg, 'S')->ErrorText(), "");
    EXPECT_EQ(SecurityContextCreate(kPGPSecuPkgA, 'C')->ErrorText(), "");

    PGPSetEngineMissing(true);
    PGPLoadAndInit();
    Ctx pgp = SecurityContextCreate(kPGPSecuPkgA, 'C');
    // The same holds for a package whose engine cannot start: the context exists, but it can make
    // no random key.
    EXPECT_EQ(pgp->ErrorText(), "Create:'InitSecurePkg returned ERROR'");
    EXPECT_EQ(pgp->RandomKeyText(), "");

    // Init starts over, with "DummySecuPkg" for an unknown name.
    Ctx ctx = Make(kAnyPkg, 'C', kUser, kPassword);
    // A context that already has its parameter is started afresh. An unknown name falls back to
    // the dummy package here, while creation leaves the package name empty.
    ctx->Init("Unknown", 'S');
    EXPECT_EQ(ctx->PackageName(), kDummySecuPkg);
    EXPECT_EQ(ctx->Side(), 'S');
    EXPECT_EQ(ctx->ParamName(), "");
    // Init forgot the old parameter, so the rule of setting it once starts again.
    EXPECT_EQ(ctx->UsedSecureParam("again", "value"), SCTX_OK);
}

TEST_F(SecurityPackage, MessageKeys) {
    Ctx ctx = SecurityContextCreate(kPGPSecuPkgA, 'C');
    const std::string key = ctx->RandomKeyText();
    // 32 characters is just the length that a message key must have, so the text can be passed to
    // SetEncryptKey as it is.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(ctx->RandomKeyText(), key);
    // The other package has no random source to draw a key from.
    EXPECT_EQ(SecurityContextCreate(kAnyPkg, 'C')->RandomKeyText(), "");

    EXPECT_EQ(ctx->SetEncryptKey(std::string(31, 'k')), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx->SetEncryptKey(std::string(32, 'k')), SCTX_OK);
    // An empty key is accepted, unlike one of 31 characters.
    EXPECT_EQ(ctx->SetEncryptKey(""), SCTX_OK);
    EXPECT_EQ(ctx->SetDecryptKey(std::string(31, 'k')), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx->SetDecryptKey(std::string(32, 'k')), SCTX_OK);
}

TEST_F(SecurityPackage, EncipheringBeforeCompletion) {
    Ctx ctx = Make(kPGPSecuPkgA, 'C', kUser, kPassword);
    const std::string data(100, 'd');
    std::string out;
    // The number holds the mode in its top byte and the length in the lower 24 bits, so a plain
    // 100 is mode 0 and 100 bytes. With no key given, the default key would be needed, and that is
    // not available before the handshake completes.
    EXPECT_EQ(ctx->EncryptMessage(data, 100, "", out), SCTX_NOT_AUTHORIZED);
    // A key of the wrong length does not count as a key, so the call is treated as if none had
    // been given.
    EXPECT_EQ(ctx->EncryptMessage(data, 100, std::string(31, 'k'), out), SCTX_NOT_AUTHORIZED);
    EXPECT_EQ(ctx->DecryptMessage(data, 100, "", out), SCTX_NOT_AUTHORIZED);
    // A message key of exactly 32 characters, or a key of its own, lets it proceed.
    ASSERT_EQ(ctx->EncryptMessage(data, (3u << 24) + 100, kKey32, out), SCTX_OK);
    EXPECT_FALSE(out.empty());
    // A key set on the context serves later calls that bring none of their own, even without a
    // handshake.
    ASSERT_EQ(ctx->SetEncryptKey(kKey32), SCTX_OK);
    EXPECT_EQ(ctx->EncryptMessage(data, (1u << 24) + 100, "", out), SCTX_OK);
    // A length past the data, or none, is refused.
    EXPECT_EQ(ctx->EncryptMessage(data, 101, kKey32, out), SCTX_GENERAL_ERROR);
    // 3u << 24 is mode 3 with a length of zero, so there is nothing to encipher.
    EXPECT_EQ(ctx->EncryptMessage(data, 3u << 24, kKey32, out), SCTX_GENERAL_ERROR);
    // The earlier calls had filled this variable; a refusal empties it.
    EXPECT_EQ(out, "");
}

TEST_F(SecurityPackage, MessagesInEveryModeAfterTheHandshake) {
    Ctx client = Make(kPGPSecuPkgA, 'C', kUser, kPassword);
    Ctx server = Make(kPGPSecuPkgA, 'S', kUser, kPassword);
    ASSERT_TRUE(Handshake(*client, *server));
    const std::string data = "Тело сообщения: заявка 42, цена 100.5000";
    for (std::uint32_t mode = 0; mode <= 3; ++mode) {
        // For mode 3 and 10 bytes this would give 3 * 16777216 + 10 = 50331658.
        const std::uint32_t arg = (mode << 24) | static_cast<std::uint32_t>(data.size());
        std::string sealed, plain;
        // Both sides derive the default key from the shared password.
        ASSERT_EQ(client->EncryptMessage(data, arg, "", sealed), SCTX_OK) << mode;
        EXPECT_EQ(sealed.find("заявка"), std::string::npos) << mode;
        // The length is that of the enciphered message, which differs from the plaintext's, so the
        // argument has to be built anew.
        ASSERT_EQ(server->DecryptMessage(sealed, (mode << 24) | static_cast<std::uint32_t>(sealed.size()), "", plain),
                  SCTX_OK)
            << mode;
        EXPECT_EQ(plain, data) << mode;
        // Under a message key.
        ASSERT_EQ(server->EncryptMessage(data, arg, kKey32, sealed), SCTX_OK) << mode;
        // The other direction this time, from server to client, so both sides are seen to encipher
        // and to decipher.
        ASSERT_EQ(
            client->DecryptMessage(sealed, (mode << 24) | static_cast<std::uint32_t>(sealed.size()), kKey32, plain),
            SCTX_OK)
            << mode;
        EXPECT_EQ(plain, data) << mode;
        EXPECT_NE(client->DecryptMessage(sealed, (mode << 24) | static_cast<std::uint32_t>(sealed.size()),
                                         "FFEEDDCCBBAA99887766554433221100", plain),
                  SCTX_OK)
            << mode;
    }
    // Mode 3: twice the compressed length.
    std::string sealed;
    // The length is smaller than the data: just the first 10 bytes are enciphered.
    ASSERT_EQ(client->EncryptMessage(data, (3u << 24) + 10, kKey32, sealed), SCTX_OK);
    std::string plain;
    ASSERT_EQ(server->DecryptMessage(sealed, (3u << 24) | static_cast<std::uint32_t>(sealed.size()), kKey32, plain),
              SCTX_OK);
    // Lengths count bytes. The fifth character and its space end at byte 9, so the tenth byte is
    // half of a Cyrillic letter, and it still comes back unchanged.
    EXPECT_EQ(plain, data.substr(0, 10));
}

TEST_F(SecurityPackage, LastKeyNamesTheKeyWithoutShowingIt) {
    Ctx client = Make(kPGPSecuPkgA, 'C', kUser, kPassword);
    Ctx server = Make(kPGPSecuPkgA, 'S', kUser, kPassword);
    ASSERT_TRUE(Handshake(*client, *server));
    std::string out;
    ASSERT_EQ(client->EncryptMessage("data", (1u << 24) + 4, "", out), SCTX_OK);
    EXPECT_EQ(client->LastKey(), "ключ по умолчанию");
    ASSERT_EQ(client->EncryptMessage("data", (1u << 24) + 4, kKey32, out), SCTX_OK);
    // Just the beginning is compared, as what follows the number sign depends on the key.
    EXPECT_EQ(client->LastKey().rfind("ключ сообщения #", 0), 0u);
    EXPECT_EQ(client->LastKey().find(kKey32), std::string::npos);
    ASSERT_EQ(client->SetEncryptKey(kKey32), SCTX_OK);
    // With no message key, the key set on the context goes before the default key.
    ASSERT_EQ(client->EncryptMessage("data", (1u << 24) + 4, "", out), SCTX_OK);
    EXPECT_EQ(client->LastKey().rfind("ключ шифрования #", 0), 0u);
    // The description is meant for display, so neither the password, nor the prefix of the session
    // key, nor the key itself may appear in it.
    for (const std::string& secret : {std::string(kPassword), std::string(kSessionKeyPrefix), std::string(kKey32)})
        EXPECT_EQ(client->LastKey().find(secret), std::string::npos);
    EXPECT_EQ(client->EncryptMessage("", 0, "", out), SCTX_GENERAL_ERROR);
    // A failed call clears the description, so it cannot be mistaken for the key of the last
    // successful message.
    EXPECT_EQ(client->LastKey(), "");
}

TEST_F(SecurityPackage, DummyPackagesFrameWithoutEnciphering) {
    for (const char* package : {kAnyPkg, kDummySecuPkg}) {
        Ctx client = Make(package, 'C', kUser, kPassword);
        Ctx server = Make(package, 'S', kUser, kPassword);
        ASSERT_TRUE(Handshake(*client, *server));
        std::string framed, plain;
        ASSERT_EQ(client->EncryptMessage("payload", 7, "", framed), SCTX_OK);
        // A header of 100 bytes and the seven bytes of the data.
        ASSERT_EQ(framed.size(), 107u);
        EXPECT_EQ(framed.rfind(std::string("ENCODED_BY_WITH_PSW;") + kUser + ";", 0), 0u);
        // The data follows the header in plain form: this package marks a message with its sender
        // but does not hide it.
        EXPECT_EQ(framed.substr(100), "payload");
        ASSERT_EQ(server->DecryptMessage(framed, static_cast<std::uint32_t>(framed.size()), "", plain), SCTX_OK);
        EXPECT_EQ(plain, "payload");
    }
    // Names and passwords too long for the old 100-byte header frame the data after them.
    const std::string longName(90, 'n');
    Ctx client = Make(kDummySecuPkg, 'C', longName.c_str(), kPassword);
    Ctx server = Make(kDummySecuPkg, 'S', "server", kPassword);
    ASSERT_TRUE(Handshake(*client, *server));
    std::string framed, plain;
    ASSERT_EQ(client->DummyEncrypt("payload", framed), 0);
    // The reader has to find where the long header ends; taking the data from byte 100 would
    // return part of the header.
    EXPECT_EQ(server->DummyDecrypt(framed, plain), 0);
    EXPECT_EQ(plain, "payload");
    // Frames of another peer or no frame at all.
    EXPECT_EQ(client->DummyDecrypt(framed, plain), 11);
    // The codes differ by cause: 11 for a proper frame that is not from the peer, 10 for bytes
    // that form no frame. A marker with nothing after it belongs to the second kind.
    EXPECT_EQ(server->DummyDecrypt(std::string(120, 'x'), plain), 10);
    EXPECT_EQ(server->DummyDecrypt("ENCODED_BY_WITH_PSW;", plain), 10);
}

TEST_F(SecurityPackage, DestroyReleasesThePackage) {
    Ctx ctx = SecurityContextCreate(kPGPSecuPkgA, 'C');
    SP_DestroySecuContext(ctx);
    // The caller's pointer is cleared, so the second call meets a null context and must simply do
    // nothing.
    EXPECT_EQ(ctx, nullptr);
    SP_DestroySecuContext(ctx);
}

TEST(SecurityStatusName, NamesEveryStatusAndNothingElse) {
    EXPECT_STREQ(SecCtxStatusName(SCTX_GENERAL_ERROR), "SCTX_GENERAL_ERROR");
    EXPECT_STREQ(SecCtxStatusName(SCTX_BAD_IN_DATA), "SCTX_BAD_IN_DATA");
    EXPECT_STREQ(SecCtxStatusName(SCTX_NOT_VERIFIED), "SCTX_NOT_VERIFIED");
    EXPECT_STREQ(SecCtxStatusName(SCTX_OK), "SCTX_OK");
    // Values on either side of the known range give a null pointer and no placeholder text, so
    // callers must test the result before they print it.
    EXPECT_EQ(SecCtxStatusName(-1), nullptr);
    EXPECT_EQ(SecCtxStatusName(SCTX_OK + 1), nullptr);
}

}  // namespace
