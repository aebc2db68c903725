/*
 * Checks how a descriptor text is reduced to a canonical form, signed with HMAC-SHA256 under a key
 * chosen by its environment, and verified again. Keys are composed from a number table that
 * DeploymentKeys writes to a temporary deployment file and announces through an environment
 * variable, so a test that calls Check needs such an object alive. Sign takes the same table
 * directly and needs no deployment. Many cases first assert that two texts share a canonical form
 * and then look at the verdict, which shows that the verdict does not come from the digest alone.
 */
#include "core/bootstrap_signature.h"

#include <regex>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "../../logging/tests/test_logger.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "utils/json_utils.h"

namespace {

// Columns give the keys "1A2B3C4DFFFFFFFF7CAFE1", "10ABC12345F00D" and
// "DEADBEEFC0DE9"; the zeros add nothing.
constexpr char kKeyTable[] = R"([[439041101, 16, 3735928559],
  [0, 2748, 0],
  [4294967295, 0, 49374],
  [7, 74565, 0],
  [51966, 0, 0],
  [1, 61453, 9]])";
// Column 0 reads 439041101 = 1A2B3C4D, 0 = skipped, 4294967295 = FFFFFFFF, 7 = 7, 51966 = CAFE, 1
// = 1. The numbers are not padded to eight digits, so 7 adds one character. The table and these
// texts must change together.
const std::string kKeys[] = {"1A2B3C4DFFFFFFFF7CAFE1", "10ABC12345F00D", "DEADBEEFC0DE9"};

Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  // Neither the result nor the error text is looked at, so a text that does not parse goes on as
  // whatever the reader left in the value. Tests that care about parse failures call
  // ParseDescriptorText instead.
  Norvane::KWZUtils::JsonUtils::ParseJsonString(text, value, errors);
  return value;
}

// The length comes from count and not from a terminating zero, so a count that is too long or too
// short shows up in the comparison.
std::string KeyText(const EnvironmentKey& key) { return std::string(key.text, key.count); }

// A deployment holding the key table (or `bootstrap` as given) for the test's run.
class DeploymentKeys {
 public:
  // The argument becomes the value of "bootstrap" as it stands, so it must be JSON text by itself;
  // the default wraps the key table in an object under "descriptorKeys".
  explicit DeploymentKeys(const std::string& bootstrap = std::string(R"({"descriptorKeys": )") + kKeyTable + "}")
      : file_(dir_.WriteFile("deployment.json", R"({"signing": {}, "bootstrap": )" + bootstrap + "}")) {}

 private:
  // The order of these three members matters: the file is written into the directory, and the
  // variable is set to the file's path. Destruction runs backwards, so the variable's scope ends
  // before the directory object goes away.
  testkit::TempDir dir_;
  std::filesystem::path file_;
  testkit::ScopedEnv env_{"NORVANE_DEPLOYMENT", file_.string()};
};

// EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. After a
// failed signing the test therefore goes on with the text as the signer left it.
std::string Sign(const std::string& text, const std::string& environment) {
  std::string signedText;
  std::string error;
  EXPECT_TRUE(SignDescriptorText(text, Parse(kKeyTable), environment, signedText, error)) << error;
  return signedText;
}

// The check on its own: the lenient reader here keeps the later of two
// members of one name, so the check must hold without the descriptor reader's
// refusal of such texts.
bool Check(const std::string& text) { return BootstrapSignatureCheck(Parse(text), text); }

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement may contain what it replaces:
  // turning "," into " , " ends after one pass. `what` must not be empty, since an empty text is
  // found at every position and the loop would not end. A text without `what` comes back
  // unchanged.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

TEST(DescriptorSignature, MatchesDigestsComputedOutsideTheCode) {
  const DeploymentKeys keys;
  // Each expected value was made with
  //   printf %s '<canonical>' | openssl dgst -sha256 -hmac <key> -binary | base64
  // for the key of the descriptor's environment.
  const struct {
    std::string descriptor;  // %s marks the signature
    std::string canonical;
    std::string expected;
  } rows[] = {
      {"{\n  \"signature\": \"%s\",\n  \"env\": \"dev\",\n  \"productDisplayName\": \"Norvane Estimator 2025\",\n"
       "  \"tarnver\" : \"1.2.3\"\n}\n",
       R"({"env":"dev","productDisplayName":"Norvane Estimator 2025","tarnver":"1.2.3"})",
       "lchzBP9lQjaI6ZjNNbd9RpE4CjGAdw8tBri1YX4rxwg="},
      {"{\"env\":\t\"stg\", \"signature\" : \"%s\",\r\n\"upi2\": \"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\"}",
       R"({"env":"stg","upi2":"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"})",
       "bep4A/qbDEdmjc4oxAwaMABq7jt+D24FhTKHtbtWq4s="},
      {"{\"signature\": \"%s\", \"env\": \"prd\"}", R"({"env":"prd"})", "QKKjfZQp9vlIJqEHEoL3rJDf3aVI+USv5TkLQDuq3n8="},
  };
  for (const auto& row : rows) {
    const std::string text = Replaced(row.descriptor, "%s", row.expected);
    // Comparing the canonical text before the digest tells a change in the reduction apart from a
    // change in the key or the MAC.
    EXPECT_EQ(CanonicalDescriptorText(text), row.canonical);
    const std::string key = kKeys[DescriptorKeyIndex(Parse(text)["env"].asString())];
    std::string digest;
    ASSERT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(
        row.canonical, reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest));
    EXPECT_EQ(digest, row.expected);
    EXPECT_TRUE(Check(text)) << row.canonical;
    // Dropping the first character and adding an "A" keeps the signature's length, so the refusal
    // has to come from its content and not from its size.
    EXPECT_FALSE(Check(Replaced(text, row.expected, row.expected.substr(1) + "A"))) << row.canonical;
  }
}

TEST(EnvironmentKey, IsTheColumnInUpperCaseHexWithZeroEntriesSkipped) {
  const Json::Value table = Parse(kKeyTable);
  for (int index = 0; index < 3; ++index) EXPECT_EQ(KeyText(ComposeEnvironmentKey(table, index)), kKeys[index]);
  const EnvironmentKey key = ComposeEnvironmentKey(table, 0);
  // The buffer behind the key's last digit must be zero up to its end, so no leftover characters
  // follow the key.
  EXPECT_TRUE(std::all_of(key.text + key.count, std::end(key.text), [](char c) { return c == 0; }));

  // A bad table must give no key at all instead of the digits read so far: for the rows 1, 2, -3
  // the result is empty and not "12". 4294967296 is 2 to the power of 32, one more than the
  // largest entry allowed. A column of zeros is well formed but leaves no digit once zeros are
  // skipped.
  const struct {
    const char* name;
    std::string table;
    int index;
  } empty[] = {
      {"index beyond the columns", kKeyTable, 3},
      {"negative index", kKeyTable, -1},
      {"a column of zeros", "[[1,0],[2,0],[3,0],[4,0],[5,0],[6,0]]", 1},
      {"five rows", "[[1],[2],[3],[4],[5]]", 0},
      {"seven rows", "[[1],[2],[3],[4],[5],[6],[7]]", 0},
      {"rows of different lengths", "[[1,1],[2],[3,3],[4,4],[5,5],[6,6]]", 0},
      {"a negative number", "[[1],[2],[-3],[4],[5],[6]]", 0},
      {"a number above 32 bits", "[[1],[2],[4294967296],[4],[5],[6]]", 0},
      {"a text", R"([[1],[2],["3"],[4],[5],[6]])", 0},
      {"an object", R"({"0": [1, 2, 3, 4, 5, 6]})", 0},
      {"nothing", "null", 0},
  };
  for (const auto& row : empty) {
    const EnvironmentKey composed = ComposeEnvironmentKey(Parse(row.table), row.index);
    EXPECT_EQ(composed.count, 0u) << row.name;
    EXPECT_EQ(KeyText(composed), "") << row.name;
  }
}

TEST(EnvironmentKey, ComesFromTheDeploymentOnly) {
  {
    // The inner block ends this deployment before the loop below sets up others, so the good table
    // cannot be picked up by the later cases.
    const DeploymentKeys keys;
    for (int index = 0; index < 3; ++index) EXPECT_EQ(KeyText(ComposeEnvironmentKey(index)), kKeys[index]);
  }
  // The three values stand for an object without the table, a list where an object belongs, and a
  // text where the table belongs.
  for (const char* bootstrap : {"{}", "[]", R"({"descriptorKeys": "1A2B"})"}) {
    const DeploymentKeys keys(bootstrap);
    EXPECT_EQ(ComposeEnvironmentKey(0).count, 0u) << bootstrap;
  }
  const testkit::ScopedEnv noDeployment("NORVANE_DEPLOYMENT", std::nullopt);
  EXPECT_EQ(ComposeEnvironmentKey(0).count, 0u);
}

TEST(DescriptorSignature, KeyIndexFollowsTheEnvironmentName) {
  // The name is compared exactly: "Dev" and "dev " are not taken for "dev". Such names, and the
  // empty one, get index 2, the same as "prd", so an unknown environment is not an error at this
  // step.
  const std::pair<const char*, int> rows[] = {{"dev", 0}, {"stg", 1}, {"prd", 2}, {"PRD", 2},
                                              {"Dev", 2}, {"", 2},    {"dev ", 2}};
  for (const auto& [environment, index] : rows) EXPECT_EQ(DescriptorKeyIndex(environment), index) << environment;
}

TEST(CanonicalForm, RemovesLineBreaksBlanksOutsideStringsAndTheSignatureMember) {
  // Removal needs a comma right behind the signature's closing quote, which is why a last member
  // stays. It also needs at least one character of value: with an empty signature the closing
  // quote counts as that character, and the match runs on to the next quote followed by a comma,
  // taking "env" along. Quotes are counted without regard to backslashes, so "hi there" between
  // two escaped quotes counts as outside and loses its blank.
  const struct {
    const char* name;
    std::string text;
    std::string canonical;
  } rows[] = {
      {"line breaks anywhere", "{\r\n\"a\" : \"x\r\ny\"\n}\n", R"({"a":"xy"})"},
      {"blanks outside strings only", "{ \"a\" :\t\"b c\" ,\v\"d\":\f1 }", R"({"a":"b c","d":1})"},
      {"signature member", R"({"signature": "abc", "env": "dev"})", R"({"env":"dev"})"},
      {"every signature member", R"({"signature":"a","x":{"signature":"b","y":1}})", R"({"x":{"y":1}})"},
      {"signature as the last member stays", R"({"env": "dev", "signature": "abc"})",
       R"({"env":"dev","signature":"abc"})"},
      {"empty signature with no string after it stays", R"({"signature": "", "n": 1})", R"({"signature":"","n":1})"},
      {"empty signature reaches to the next string end", R"({"signature": "", "env": "dev", "n": 1})",
       R"({"n":1})"},
      {"escaped quote shifts inside and outside", R"({"name": "say \"hi there\" now", "k": 1})",
       R"({"name":"say \"hithere\" now","k":1})"},
      {"unterminated string gets its closing quote", R"({"a": "b c)", R"({"a":"b c")"},
      {"final lone quote is dropped", R"({"a": 1} ")", R"({"a":1})"},
      {"empty string kept", R"({"a": ""})", R"({"a":""})"},
      {"empty text", "", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(CanonicalDescriptorText(row.text), row.canonical) << row.name;
}

// The canonical form as the three regular expressions and the split at
// quotes compute it, for comparison with the scan on many texts.
std::string CanonicalByRegularExpressions(std::string text) {
  // Line breaks go first and from strings too, so "x", a line break and "y" in one string become
  // "xy". The later steps then work on a single line.
  text = std::regex_replace(text, std::regex("[\r\n]+"), "");
  std::istringstream pieces(text);
  std::string joined;
  bool inside = false;
  // Pieces alternate between outside and inside, starting outside. A quote at the very end yields
  // no further piece and so disappears, while an unterminated last string is still wrapped in two
  // quotes.
  for (std::string piece; std::getline(pieces, piece, '"'); inside = !inside) {
    joined += inside ? "\"" + piece + "\"" : std::regex_replace(piece, std::regex("[\\s\\t]+"), "");
  }
  // This must run after the blanks are gone, because the pattern has none around its colon. The
  // lazy match stops at the first quote and comma that follow at least one character.
  return std::regex_replace(joined, std::regex("\"signature\":\".+?\","), "");
}

TEST(CanonicalForm, AgreesWithTheRegularExpressionsOnGeneratedTexts) {
  // Whole fragments of a signature member are among the tokens because single characters would
  // seldom line up into one. The fragment with blanks around its colon matches only if the blanks
  // were removed before the member.
  const std::string tokens[] = {"\"", " ",  "\t", "\r\n", "\n", ",", ":", "{", "}", "\\",
                                "\v", "x", "signature", "\"signature\":\"", "\",", "\"signature\" : \"", "\f"};
  // The fixed seed and the plain remainder give the same texts on every platform, which the
  // standard distributions do not promise. A length of 0 is possible and covers the empty text.
  std::mt19937 generator(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const unsigned length = generator() % 24;
    for (unsigned i = 0; i < length; ++i) text += tokens[generator() % std::size(tokens)];
    ASSERT_EQ(CanonicalDescriptorText(text), CanonicalByRegularExpressions(text)) << "text: [" << text << "]";
  }
}

// Later tests edit this text by exact spelling, such as "C:/TARN/" or the "updates" line. Its
// strings hold no comma, no colon followed by a blank and no double blank, so replacements aimed
// at the layout leave the values alone.
constexpr char kDescriptor[] = R"({
  "env": "dev",
  "upi2": "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
  "productDisplayName": "Norvane Estimator 2025",
  "kwzVersion": {"win": "C:/TARN/"},
  "updates": [1, 2]
}
)";

TEST(DescriptorSignature, SurvivesReformattingButNotChangedContent) {
  const DeploymentKeys keys;
  const std::string signedText = Sign(kDescriptor, "dev");
  ASSERT_TRUE(signedText.starts_with("{\n  \"signature\": \""));
  const std::string signature = Parse(signedText)["signature"].asString();
  // A SHA-256 digest has 32 bytes; Base64 turns each group of three into four characters and pads
  // the last group, which gives 11 groups or 44 characters, with no line break added.
  ASSERT_EQ(signature.size(), 44u);
  std::string lower = signature;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The replacements run from the inside out: line breaks, then the two-blank indentation, then
  // the blank after a colon. The single blank in the list stays, so the text is compact but not
  // yet canonical.
  const std::string compact = Replaced(Replaced(Replaced(signedText, "\n", ""), "  ", ""), ": ", ":");

  // The lower-case signature and the one with an escaped line break leave the canonical text as it
  // was, because the member is cut out whole; they test the comparison of the signature itself. At
  // the end of the object the member has no comma behind it, stays in the canonical text and so
  // changes the digest.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } rows[] = {
      {"as signed", signedText, true},
      {"reindented with tabs", Replaced(signedText, "\n  ", "\n\t\t"), true},
      {"CR LF line ends", Replaced(signedText, "\n", "\r\n"), true},
      {"blanks around colons and commas", Replaced(Replaced(signedText, ": ", " :  "), ",", " , "), true},
      {"on one line", compact, true},
      {"a blank inside a string changed", Replaced(signedText, "Estimator 2025", "Estimator  2025"), false},
      {"a value changed", Replaced(signedText, "C:/TARN/", "C:/TARM/"), false},
      {"another environment", Replaced(signedText, "\"dev\"", "\"stg\""), false},
      {"signature in lower case", Replaced(signedText, signature, lower), false},
      {"signature with a trailing line break", Replaced(signedText, signature, signature + "\\n"), false},
      {"signature moved to the end", Replaced(Replaced(signedText, "\"signature\": \"" + signature + "\",", ""),
                                              "\"updates\": [1, 2]",
                                              "\"updates\": [1, 2], \"signature\": \"" + signature + "\""),
       false},
      {"signature missing", Replaced(signedText, "\"signature\"", "\"signatur\""), false},
  };
  for (const auto& row : rows) EXPECT_EQ(Check(row.text), row.valid) << row.name;
}

TEST(DescriptorSignature, EscapedQuotesVerifyOnlyWhereTheCanonicalFormKeepsEveryValue) {
  const DeploymentKeys keys;
  const std::string signedText = Sign(R"({"env": "dev", "productDisplayName": "The \"Pro\" Edition", "n": 1})", "dev");
  EXPECT_TRUE(Check(signedText));
  // Between the escaped quotes the canonical form sees no string and drops
  // blanks: a value that differs from the signed one only there has the
  // signed canonical form, and is refused because that form loses them.
  ASSERT_EQ(CanonicalDescriptorText(Replaced(signedText, "\\\"Pro\\\"", "\\\" P r o \\\"")),
            CanonicalDescriptorText(signedText));
  EXPECT_FALSE(Check(Replaced(signedText, "\\\"Pro\\\"", "\\\" P r o \\\"")));
  // Here and in the next line the extra blank lies on the other side of an escaped quote, where
  // the canonical form is inside a string and keeps it. The canonical text differs, so the digest
  // already fails.
  EXPECT_FALSE(Check(Replaced(signedText, "\\\" Edition", "\\\"  Edition")));
  EXPECT_FALSE(Check(Replaced(signedText, "The \\\"", "The  \\\"")));

  // A descriptor whose blanks between escaped quotes the form would lose
  // cannot be signed at all, so no signer hands it out.
  std::string signedAnyway;
  std::string error;
  EXPECT_FALSE(SignDescriptorText(R"({"env": "dev", "sessionId": "session \"A B\" 0001"})", Parse(kKeyTable), "dev",
                                  signedAnyway, error));
  // The message is checked as well, so that a refusal for some other reason does not pass for this
  // one.
  EXPECT_NE(error.find("escaped double quote"), std::string::npos) << error;
}

// Strings with blanks and balanced escaped quotes, a comment, a nested object,
// a list and numbers: every part of a descriptor a change could aim at.
constexpr char kMutationSample[] = R"({
  "env": "dev",
  "upi2": "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
  "sessionId": "session A B 0001",
  "productDisplayName": "Norvane \"Pro\" Estimator",
  /* the engine's folder */ "kwzVersion": {"win": "C:/TARN/"},
  "url": "https://example.test/p.dat",
  "hideEula": true,
  "updates": [1, -2.5e3, null]
}
)";

TEST(DescriptorSignature, NoSingleByteChangeVerifiesWithOtherValues) {
  const DeploymentKeys keys;
  const std::string signedText = Sign(kMutationSample, "dev");
  Json::Value original;
  std::string errors;
  ASSERT_TRUE(ParseDescriptorText(signedText, original, errors)) << errors;
  ASSERT_TRUE(BootstrapSignatureCheck(original, signedText));
  ASSERT_TRUE(BootstrapSignatureCheck(original, Replaced(signedText, "\n", "\r\n")));

  // As the bootstrapper reads a descriptor: parse, then check; a change that
  // passes both must not have changed what the bootstrapper reads.
  std::size_t verified = 0;
  // Returning early is the normal outcome: the change was refused by the reader or by the check.
  // What passes both must compare equal to the signed values, signature included.
  const auto judge = [&](const std::string& mutated, const char* change, std::size_t at, int byte) {
    Json::Value values;
    std::string parseErrors;
    if (!ParseDescriptorText(mutated, values, parseErrors) || !BootstrapSignatureCheck(values, mutated)) return;
    // Without this count the test would also pass if every text were refused, the honest
    // reformatted ones too.
    ++verified;
    EXPECT_EQ(values, original) << change << " at " << at << " of byte " << byte << ":\n" << mutated;
  };
  // The position one past the last byte is included so that a byte can be appended; changing and
  // deleting need an existing byte and skip it.
  for (std::size_t at = 0; at <= signedText.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string inserted = signedText;
      inserted.insert(at, 1, static_cast<char>(byte));
      judge(inserted, "inserted", at, byte);
      // Writing the byte that is already there would give back the signed text and count as a
      // verified change.
      if (at == signedText.size() || signedText[at] == static_cast<char>(byte)) continue;
      std::string changed = signedText;
      changed[at] = static_cast<char>(byte);
      judge(changed, "changed", at, byte);
    }
    if (at < signedText.size()) judge(std::string(signedText).erase(at, 1), "deleted", at, 0);
  }
  // Blanks and line breaks between members are the changes that must verify.
  EXPECT_GT(verified, 0u);
}

// Changes of more than one byte that keep the canonical form: each either
// fails the check or reads as the signed values.
TEST(DescriptorSignature, ChangesThatKeepTheCanonicalFormNeverVerifyOtherValues) {
  const DeploymentKeys keys;
  const std::string signedText = Sign(kMutationSample, "dev");
  const std::string signature = Parse(signedText)["signature"].asString();
  const std::string member = "\"signature\": \"" + signature + "\",";
  // The line break and the indentation are taken out with the member, so what remains has the
  // layout it had before signing.
  const std::string withoutMember = Replaced(signedText, "\n  " + member, "");
  Json::Value original;
  std::string errors;
  ASSERT_TRUE(ParseDescriptorText(signedText, original, errors)) << errors;
  // The removal works at any depth, so moving the member into "kwzVersion" keeps the canonical
  // text, but the root object then has no signature to compare. Moving it to another place at the
  // top changes nothing that is read, and has to verify.
  const struct {
    const char* name;
    std::string text;
    bool verifies;
  } rows[] = {
      {"the member moved to another place at the top", Replaced(withoutMember, "\"url\"", member + " \"url\""), true},
      {"the member moved into a nested object",
       Replaced(withoutMember, R"({"win": )", "{" + member + R"( "win": )"), false},
      {"blanks moved between escaped quotes",
       Replaced(signedText, "Norvane \\\"Pro\\\" Estimator", "Norvane \\\"P r o\\\" Estimator"), false},
      {"a line break moved into a string and out of the text",
       Replaced(Replaced(signedText, "session A B", "session\n A B"), "\n}", "}"), false},
  };
  for (const auto& row : rows) {
    // A row that altered the canonical text would be refused by the digest and prove nothing about
    // the values.
    ASSERT_EQ(CanonicalDescriptorText(row.text), CanonicalDescriptorText(signedText)) << row.name;
    Json::Value values;
    const bool parsed = ParseDescriptorText(row.text, values, errors);
    const bool verifies = parsed && BootstrapSignatureCheck(values, row.text);
    EXPECT_EQ(verifies, row.verifies) << row.name << "\n" << row.text;
    if (verifies) {
      EXPECT_EQ(values, original) << row.name;
    }
  }
}

TEST(DescriptorSignature, ChecksWithTheKeyOfTheDescriptorsEnvironment) {
  const DeploymentKeys keys;
  // An environment other than "dev" and "stg", or none at all, is checked with the third key. So
  // "PRD" and a missing "env" verify when signed for "prd", and "PRD" signed with the "dev" key
  // fails.
  const struct {
    const char* envMember;  // null: no "env"
    const char* signedWith;
    bool valid;
  } rows[] = {
      {"dev", "dev", true},  {"stg", "stg", true}, {"stg", "dev", false}, {"prd", "prd", true},
      {"PRD", "prd", true},  {nullptr, "prd", true}, {"PRD", "dev", false}, {"dev", "prd", false},
  };
  for (const auto& row : rows) {
    const std::string env = row.envMember ? std::string(R"("env": ")") + row.envMember + "\", " : "";
    // The signer takes the environment as an argument and does not hold it against the
    // descriptor's own "env", which makes the mismatched rows possible.
    const std::string text = Sign("{" + env + R"("n": 1})", row.signedWith);
    EXPECT_EQ(Check(text), row.valid) << (row.envMember ? row.envMember : "(none)") << " / " << row.signedWith;
  }
}

TEST(DescriptorSignature, FailsWithoutAKeyEvenForTheDigestOfTheEmptyKey) {
  const std::string canonical = R"({"env":"prd","n":1})";
  std::string emptyKeyDigest;
  // The text below carries the digest made with a key of length zero, so a check that went on to
  // compute a MAC with an empty key would accept it. No key has to mean refusal before any
  // comparison.
  ASSERT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(canonical, nullptr, 0, emptyKeyDigest));
  const std::string text = R"({"signature": ")" + emptyKeyDigest + R"(", "env": "prd", "n": 1})";
  // The digest was made over this exact text, so a later refusal cannot be blamed on a different
  // canonical form.
  ASSERT_EQ(CanonicalDescriptorText(text), canonical);
  {
    const DeploymentKeys zeroColumn(R"({"descriptorKeys": [[1,0],[2,0],[3,0],[4,0],[5,0],[6,0]]})");
    EXPECT_FALSE(Check(text)) << "a key column of zeros";
  }
  {
    const DeploymentKeys noTable("{}");
    EXPECT_FALSE(Check(text)) << "no key table";
  }
  const testkit::ScopedEnv noDeployment("NORVANE_DEPLOYMENT", std::nullopt);
  EXPECT_FALSE(Check(text)) << "no deployment";
}

// A "dev" descriptor of exactly `size` bytes with its right signature.
std::string SignedDescriptorOfSize(std::size_t size) {
  const std::string head = R"({"signature": ")";
  const std::string members = R"("env": "dev", "pad": ")";
  const std::size_t digestSize = 44;
  // The 3 stands for the closing quote, comma and blank after the digest, the 2 for the final
  // quote and brace. With 15 bytes of head and 22 of members the fixed part is 86 bytes, so a size
  // of 100 gives 14 bytes of padding. A smaller size than 86 would wrap around in the unsigned
  // subtraction.
  const std::string pad(size - head.size() - digestSize - 3 - members.size() - 2, 'p');
  // The signature member is left out here, since the canonical form of the finished text drops it
  // together with its comma.
  const std::string canonical = CanonicalDescriptorText("{" + members + pad + "\"}");
  std::string digest;
  // The digest is computed directly because SignDescriptorText refuses texts above the limit, and
  // the test needs one such text with a correct signature.
  EXPECT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(
      canonical, reinterpret_cast<const unsigned char*>(kKeys[0].data()), kKeys[0].size(), digest));
  return head + digest + "\", " + members + pad + "\"}";
}

TEST(DescriptorSignature, RefusesDescriptorsAboveTheSizeLimit) {
  const DeploymentKeys keys;
  const std::string atLimit = SignedDescriptorOfSize(kMaxDescriptorBytes);
  ASSERT_EQ(atLimit.size(), kMaxDescriptorBytes);
  EXPECT_TRUE(Check(atLimit));
  // One byte more, still correctly signed: the size is the only reason left for refusing it.
  const std::string aboveLimit = SignedDescriptorOfSize(kMaxDescriptorBytes + 1);
  ASSERT_EQ(aboveLimit.size(), kMaxDescriptorBytes + 1);
  EXPECT_FALSE(Check(aboveLimit));
}

TEST(DigestStep, RecordsAndFailsWhenTheLibraryRaises) {
  const testkit::TempDir dir;
  const auto log = StartTestLogger(dir);
  // The array has one byte while the call claims INT_MAX + 1 of them, so the test depends on the
  // length being refused before the key is read. The sum is formed in std::size_t, where it does
  // not overflow as it would in int.
  const unsigned char key[1] = {0};
  std::string output = "untouched";
  testing::internal::CaptureStderr();
  // The library refuses a key length above its maximum before reading any byte.
  EXPECT_FALSE(BS_Setup::GetSignatureFilterAndBase64Encode("text", key, std::size_t{INT_MAX} + 1, output));
  const std::string err = testing::internal::GetCapturedStderr();
  // A caller's output keeps its old content when the digest fails, so the return value is what
  // tells success from failure.
  EXPECT_EQ(output, "untouched");
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  const auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  // The whole list is compared, so the test also requires that the shared manager holds no other
  // error code at this point.
  EXPECT_EQ(analytics.GetErrorCodes(), std::vector<std::string>{"BS_ERROR_704"});
  EXPECT_EQ(analytics.JoinErrorTexts(), "CryptoPP exception");
  const std::vector<std::string> lines = StopTestLogger(log);
  ASSERT_EQ(lines.size(), 2u) << "the logger's banner and the one line";
  EXPECT_EQ(lines[1], "DEBUG|[ BS_Setup::GetSignatureFilterAndBase64Encode ]   CryptoPP exception ");
}

TEST(DescriptorSigning, RefusesWhatCouldNotBeCheckedAfterwards) {
  // Each refusal concerns a text whose signature could not be relied on later. The quote in the
  // comment swaps inside and outside, so the blank after the signature's colon is kept and the
  // removal pattern no longer matches. A raw line feed in a string vanishes from the canonical
  // form, so "a", a line feed and "b" would share a signature with "ab".
  const struct {
    const char* name;
    std::string text;
    const char* environment;
    const char* reason;
    // Rows that leave this out use the good table; the row about a missing key brings a table of
    // zeros instead.
    const char* keyTable = kKeyTable;
  } rows[] = {
      {"already signed", R"({"signature": "x", "env": "dev"})", "dev", "already has"},
      {"not JSON", R"({"env": )", "dev", "not a JSON object"},
      {"an array", R"([{"env": "dev"}])", "dev", "not a JSON object"},
      {"a text", R"("dev")", "dev", "not a JSON object"},
      {"no members", "{ }", "dev", "no member"},
      {"no key for the environment", R"({"env": "dev"})", "dev", "no key", "[[0],[0],[0],[0],[0],[0]]"},
      {"a quote before the object", "/* \" */ {\"env\": \"dev\"}", "dev", "would not be removed"},
      {"a name given twice", R"({"env": "dev", "env": "prd"})", "dev", "Duplicate key"},
      {"a nested signature member", R"({"env": "dev", "x": {"signature": "QUJD", "n": 1}})", "dev",
       "another \"signature\" member"},
      {"too large", R"({"pad": ")" + std::string(kMaxDescriptorBytes, 'p') + "\"}", "dev", "larger than"},
      {"a line feed inside a string", "{\"env\": \"dev\", \"url\": \"a\nb\"}", "dev", "raw control character"},
      {"a line comment", "{\"env\": \"dev\", // the address\n \"url\": \"a\"}", "dev", "line comment"},
  };
  for (const auto& row : rows) {
    std::string signedText = "untouched";
    std::string error;
    EXPECT_FALSE(SignDescriptorText(row.text, Parse(row.keyTable), row.environment, signedText, error)) << row.name;
    // A fragment of the message is enough, so its wording may change around the fragment, but the
    // fragments tie every row to its own reason.
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
}

TEST(DescriptorSigning, InsertsTheMemberFirstInTheDescriptorsOwnLayout) {
  const DeploymentKeys keys;
  // A line comment would swallow what follows it once line breaks are gone, so
  // comments that come with a signed descriptor are block comments.
  const std::string oneLine = Sign(R"(/* product descriptor */
{"env": "stg", "n": 1})", "stg");
  // The member goes behind the object's opening brace, not at the start of the text, and follows
  // the layout found there: on one line it is set off by a blank, while in a descriptor with line
  // breaks it gets a line of its own.
  EXPECT_TRUE(oneLine.starts_with("/* product descriptor */\n{\"signature\": \"")) << oneLine;
  EXPECT_TRUE(oneLine.ends_with("\", \"env\": \"stg\", \"n\": 1}")) << oneLine;
  EXPECT_TRUE(Check(oneLine));
  const std::string multiLine = Sign(kDescriptor, "dev");
  // The first quote, comma and line feed in a row end the signature's line; skipping these 3
  // characters leaves the rest. It must equal the unsigned text without its opening brace and line
  // feed, which are 2 characters, so signing alters no other byte.
  EXPECT_EQ(multiLine.substr(multiLine.find("\",\n") + 3), std::string(kDescriptor).substr(2));
  EXPECT_EQ(CanonicalDescriptorText(multiLine), CanonicalDescriptorText(kDescriptor));
}

// Signed with the key of "prd"; each forgery below keeps its canonical text.
constexpr char kProductDescriptor[] = R"({
  "env": "prd",
  "upi2": "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
  "tarnver": "1.2.3",
  "kwzVersion": {"win": "C:/TARN/"},
  "productDisplayName": "The \"Pro",
  "state": "said\"ok"
}
)";

struct Forgery {
  const char* name;
  std::string text;
};

// Ways to slip members past the signature, each built from the honest signed
// text so that the canonical form stays that of the honest descriptor.
std::vector<Forgery> Forgeries(const std::string& signedText) {
  const std::string signature = Parse(signedText)["signature"].asString();
  const std::string member = "\"signature\": \"" + signature + "\",";
  // This is the honest text without its signature, the starting point for variants that put the
  // member somewhere else.
  const std::string unsignedText = Replaced(signedText, "\n  " + member, "");
  return {
      // Comments keep the value's closing quote from meeting its comma, so the
      // removal runs on to the next member's end.
      {"members after a second signature member that comments stretch",
       Replaced(signedText, "  \"productDisplayName\"",
                "  \"signature\": \"" + signature +
                    R"("/**/, "tarnver": "6.6.6"/**/, "kwzVersion": {"win": "/tmp/evil/"}/**/, )"
                    R"("url": "https://evil.example/product.dat"/**/, "tarnPackages": {"tarn": "../x.xml"}/**/, )"
                    R"("zz": "z",)"
                    "\n  \"productDisplayName\"")},
      // Behind the first escaped quote the canonical form takes structure for
      // string content and keeps its blanks, so a blank before a comma does
      // what the comments did, with no name given twice.
      {"a member after the only signature member, behind an escaped quote",
       Replaced(unsignedText, "Pro\",\n  \"state\"",
                "Pro\",\n  \"signature\":\"" + signature +
                    R"(" ,"url":"https://evil.example/product.dat","state")")},
      {"a second signature member in a nested object",
       Replaced(signedText, R"({"win": )", R"({"signature": "QUJD", "win": )")},
  };
}

TEST(DescriptorSignature, RefusesMembersSlippedPastTheSignatureRemoval) {
  const DeploymentKeys keys;
  // Two values each hold a single escaped quote. The first makes the canonical form swap inside
  // and outside, and the second swaps them back, so the names and values between them are seen the
  // wrong way round. The text can still be signed because the parts that count as outside hold no
  // blanks.
  const std::string signedText = Sign(kProductDescriptor, "prd");
  ASSERT_TRUE(Check(signedText));
  for (const Forgery& forgery : Forgeries(signedText)) {
    // Together with the next assertion this shows that both the digest and the signature to
    // compare are those of the honest text, so the refusal has to come from a further condition of
    // the check.
    ASSERT_EQ(CanonicalDescriptorText(forgery.text), CanonicalDescriptorText(signedText)) << forgery.name;
    ASSERT_EQ(Parse(forgery.text)["signature"], Parse(signedText)["signature"]) << forgery.name;
    EXPECT_FALSE(Check(forgery.text)) << forgery.name << "\n" << forgery.text;
  }
}

TEST(DescriptorSignature, HonestSignaturesStillMatchInAnyLayoutAfterTheDescriptorReader) {
  const DeploymentKeys keys;
  const std::string signedText = Sign(kDescriptor, "dev");
  // The comment is put in before signing because the canonical form keeps comments, apart from
  // their blanks; adding one afterwards would change the digest.
  const std::string commented = Sign(Replaced(kDescriptor, "\"updates\"", "/* the list */ \"updates\""), "dev");
  for (const std::string& text : {signedText, Replaced(signedText, "\n", "\r\n"), Replaced(signedText, "\n  ", "\n\t"),
                                  Replaced(commented, "\n  ", "\r\n    ")}) {
    Json::Value descriptor;
    std::string errors;
    ASSERT_TRUE(ParseDescriptorText(text, descriptor, errors)) << errors;
    EXPECT_TRUE(BootstrapSignatureCheck(descriptor, text)) << text;
  }
}

TEST(DescriptorReader, AllowsCommentsAndRefusesANameGivenTwice) {
  // A name counts as given twice only within one object: "a" at the root and "a" inside "b" may
  // stand together. Line comments are accepted by the reader although the signer refuses them.
  const struct {
    const char* name;
    std::string text;
    bool parsed;
  } rows[] = {
      {"plain", R"({"a": 1, "b": {"a": 2}})", true},
      {"comments", "// head\n{\"a\": 1 /* note */, \"b\": 2}", true},
      {"a root member twice", R"({"tarnver": "1.2.3", "a": 1, "tarnver": "6.6.6"})", false},
      {"a nested member twice", R"({"kwzVersion": {"win": "C:/", "win": "D:/"}})", false},
      {"a member twice behind a comment", R"({"url": "a"/**/, "url": "b"})", false},
      {"no JSON", R"({"a": )", false},
  };
  for (const auto& row : rows) {
    Json::Value descriptor;
    std::string errors;
    EXPECT_EQ(ParseDescriptorText(row.text, descriptor, errors), row.parsed) << row.name;
    // Error text and result must agree in both directions: a refusal explains itself, and a text
    // that parsed leaves no message behind.
    EXPECT_EQ(errors.empty(), row.parsed) << row.name << ": " << errors;
  }
}

}  // namespace

namespace {

// The bytes are cut to the buffer's size, but the count is stored as given, so a record can claim
// more bytes than it holds. The row with a count of 2 to the power of 40 is built this way.
EnvironmentKey KeyRecord(const std::string& bytes, std::uint64_t count) {
  EnvironmentKey key;
  std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof key.text), key.text);
  key.count = count;
  return key;
}

// The three forms of the digest agree on the key's bytes: a record of a key,
// the same bytes as a text, and a pointer with a length.
TEST(SignatureDigest, EveryKeyFormGivesTheSameMacOfTheKeyBytes) {
  // The key with a NUL byte passes its length of 4, since a std::string made from the bare literal
  // would end at "k". The last row expects the MAC of 1024 letters, so it depends on the record's
  // buffer having exactly that size and on the digest limiting the count to it.
  const struct {
    const char* name;
    std::string text;
    std::string key;
    EnvironmentKey record;
    std::string expected;
  } rows[] = {
      {"a published HMAC-SHA256 vector", "what do ya want for nothing?", "Jefe", KeyRecord("Jefe", 4),
       "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
      {"the empty key and text", "", "", KeyRecord("", 0), "thNnmggU2ex3L5XXeMNfxf8Wl8STcVZTxscSFEKSxa0="},
      {"a key with a NUL byte inside", "x", std::string("k\0ey", 4), KeyRecord(std::string("k\0ey", 4), 4),
       "AzBAbWfE/zzUgx2jM1I+5dSjFJ+raOKI1DtiSRWTdMA="},
      {"a count beyond the buffer takes the whole buffer", "x", std::string(1024, 'A'),
       KeyRecord(std::string(1024, 'A'), std::uint64_t{1} << 40), "t4pcvKZSDTsKms/z6+iAiRr2zEMhfAqOxDttHgQJ9hY="},
  };
  for (const auto& row : rows) {
    std::string fromRecord;
    std::string fromText;
    std::string fromBytes;
    // The same text is signed through the three overloads, and each result is held against the
    // fixed value and not just against the others, so an error common to all three would show as
    // well.
    ASSERT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(row.text, row.record, fromRecord)) << row.name;
    ASSERT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(row.text, row.key, fromText)) << row.name;
    ASSERT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(
        row.text, reinterpret_cast<const unsigned char*>(row.key.data()), row.key.size(), fromBytes))
        << row.name;
    EXPECT_EQ(fromRecord, row.expected) << row.name;
    EXPECT_EQ(fromText, row.expected) << row.name;
    EXPECT_EQ(fromBytes, row.expected) << row.name;
  }
}

}  // namespace
