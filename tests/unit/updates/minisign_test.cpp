/*
 * Tests minisign signature and public key handling against keys that the test support generates
 * once per suite. A temporary folder holds two signing keys and a package file, and each case
 * signs that file. The helpers below edit one line, or one byte of the decoded signature line, so
 * that each fault reaches the parser or the verifier in isolation. The table test runs
 * parse_signature and then verify_release, and funnels both kinds of error into one result. It
 * compares that error exactly, or by its start when the expected text ends in '*'.
 */
#include <gtest/gtest.h>

#include "support/release_host.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"

namespace kv::updates {
namespace {

// The signature file with line `index` (0-3) replaced.
std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
  // Splits only at '\n', so any text after the last newline is dropped, and lines.at throws if
  // index is past the last line. Every line is written back with a newline. For example, "a\nb\n"
  // with index 1 and "c" gives "a\nc\n".
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(sig.substr(start, nl - start));
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line_of(const std::string& sig, std::size_t index) {
  std::size_t start = 0;
  // Skips past index newlines to the start of that line, then takes everything up to the next
  // newline, or to the end of the text if there is none.
  for (std::size_t i = 0; i < index; ++i) start = sig.find('\n', start) + 1;
  return sig.substr(start, sig.find('\n', start) - start);
}

// The signature line's bytes with one changed by f, written back as base64.
std::string with_signature_bytes(const std::string& sig, const std::function<void(std::string&)>& f) {
  auto bytes = base64_decode(line_of(sig, 1));
  EXPECT_TRUE(bytes);
  f(*bytes);
  return with_line(sig, 1, base64_encode(*bytes));
}

class Signatures : public ::testing::Test {
 protected:
  // The keys and the package file are made once for the whole suite. The package is written to
  // disk because sign_file signs a path, while the cases hand package() to the verifier in memory.
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir();
    release_ = kvtest::make_signing_key(dir_->path(), "release");
    other_ = kvtest::make_signing_key(dir_->path(), "other");
    kvtest::spit(package_path(), package());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path package_path() { return dir_->path() / "kestavo"; }
  // The literal is split after "\x7f" because a hex escape would otherwise swallow the following
  // 'E' as another hex digit. The 26-byte header is followed by 5000 'x', so the byte flipped at
  // index 100 lies inside the run of x's.
  static std::string package() { return std::string("\x7f" "ELF a program, of course\n") + std::string(5000, 'x'); }

  static inline kvtest::TempDir* dir_ = nullptr;
  static inline kvtest::SigningKey release_, other_;
};

TEST_F(Signatures, ReleaseSignaturesTable) {
  const std::string platform = current_platform();
  const std::string comment = "kestavo 0.1.52 " + platform;
  const std::string good = kvtest::sign_file(release_, package_path(), comment);
  const std::string legacy = kvtest::sign_file(release_, package_path(), comment, true);
  const std::string by_other = kvtest::sign_file(other_, package_path(), comment);
  const std::string old_version = kvtest::sign_file(release_, package_path(), "kestavo 0.1.51 " + platform);
  const std::string other_platform = kvtest::sign_file(release_, package_path(), "kestavo 0.1.52 linux-riscv64");
  // The decoded signature line starts with a 2-byte algorithm and then the 8-byte key id. This
  // takes the release key's id so that it can be grafted onto another key's signature.
  const std::string release_id = base64_decode(line_of(good, 1))->substr(2, 8);
  auto flipped_data = package();
  flipped_data[100] ^= 1;

  struct Case {
    std::string name;
    std::string sig;
    std::string data;
    std::string error;  // empty: verifies
  };
  // Seen from the verifier: "ED" is prehashed and "Ed" is legacy, so relabelling ED as Ed makes a
  // good signature fail. Copying the release key's id onto a signature made by another key must
  // fail on the signature itself, not on the id. "three lines" cuts at the newline before the last
  // line, which keeps the first three lines. "five lines" adds an empty fifth line. The short line
  // decodes to only an algorithm and a key id. Trailing carriage returns must still verify.
  const std::vector<Case> cases = {
      {"prehashed ED", good, package(), ""},
      {"legacy Ed", legacy, package(), ""},
      {"another key", by_other, package(), "the signature was made with another key*"},
      {"same key id, other key",
       with_signature_bytes(by_other, [&](std::string& b) { b.replace(2, 8, release_id); }), package(),
       "the signature does not match the package"},
      {"flipped byte in the package", good, flipped_data, "the signature does not match the package"},
      {"flipped byte in the signature", with_signature_bytes(good, [](std::string& b) { b[40] ^= 1; }), package(),
       "the signature does not match the package"},
      {"ED turned Ed", with_signature_bytes(good, [](std::string& b) { b[1] = 'd'; }), package(),
       "the signature does not match the package"},
      {"flipped byte in the comment", with_line(good, 2, "trusted comment: kestavo 0.1.53 " + platform), package(),
       "the trusted comment does not match its signature"},
      {"another version", old_version, package(),
       "the package is signed as \"kestavo 0.1.51 " + platform + "\", not as \"" + comment + "\""},
      {"another platform", other_platform, package(),
       "the package is signed as \"kestavo 0.1.52 linux-riscv64\", not as \"" + comment + "\""},
      {"bad base64 in the signature", with_line(good, 1, "RU*" + line_of(good, 1).substr(3)), package(),
       "signature: the signature line is not valid base64"},
      {"bad base64 in the global signature", with_line(good, 3, line_of(good, 3) + "="), package(),
       "signature: the global signature is not valid base64"},
      {"a short signature line", with_line(good, 1, base64_encode("ED12345678")), package(),
       "signature: the signature line has the wrong length"},
      {"unknown algorithm", with_signature_bytes(good, [](std::string& b) { b[0] = 'X'; }), package(),
       "signature: unknown signature algorithm"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), package(),
       "signature: expected 4 lines, found 3"},
      {"five lines", good + "\n", package(), "signature: expected 4 lines, found 5"},
      {"no trusted comment", with_line(good, 2, "comment: " + comment), package(),
       "signature: the third line is not a trusted comment"},
      {"carriage returns", with_line(with_line(good, 0, line_of(good, 0) + "\r"), 2, line_of(good, 2) + "\r"),
       package(), ""},
  };
  // The key is read from its setting form, the single base64 text that the support helpers
  // produce.
  const auto key = parse_public_key_setting(release_.setting);
  ASSERT_TRUE(key) << key.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::expected<void, std::string> result;
    // verify_release is also given the expected version and platform. That lets it reject a
    // package signed with a good key under another trusted comment, and name both texts in the
    // error.
    if (auto sig = parse_signature(c.sig)) result = verify_release(c.data, *sig, *key, "0.1.52", platform);
    else result = std::unexpected(sig.error());
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else if (c.error.ends_with('*')) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 1))) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// Signs with the other key and verifies against the release key, so the error must name both ids.
TEST_F(Signatures, AnotherKeyIsNamedByBothKeyIds) {
  const auto sig = parse_signature(kvtest::sign_file(other_, package_path(), "x"));
  const auto key = parse_public_key_setting(release_.setting);
  ASSERT_TRUE(sig && key);
  const auto result = verify_signature(package(), *sig, *key);
  ASSERT_FALSE(result);
  // minisign writes the release key's id into its public key file's comment.
  const std::string pub = kvtest::slurp(release_.pub);
  // Leading '0' characters are stripped from the id text before searching. The match then holds
  // whether or not the public key file's comment pads the id.
  EXPECT_NE(pub.find(key_id_text(key->key_id).substr(key_id_text(key->key_id).find_first_not_of('0'))),
            std::string::npos) << pub;
  // The signature's key id comes first, then the expected key's id.
  EXPECT_EQ(result.error(), "the signature was made with another key (key id " + key_id_text(sig->key_id) +
                                ", expected " + key_id_text(key->key_id) + ")");
}

// public_key_setting turns a whole .pub file into the 152-character setting form. parse_public_key
// accepts either form and must yield the same key bytes and id from both.
TEST_F(Signatures, PublicKeyFormsAndTheirFaults) {
  const std::string file = kvtest::slurp(release_.pub);
  auto setting = public_key_setting(file);
  ASSERT_TRUE(setting) << setting.error();
  EXPECT_EQ(*setting, release_.setting);
  EXPECT_EQ(setting->size(), 152u);
  const auto from_file = parse_public_key(file);
  const auto from_setting = parse_public_key(*setting);
  ASSERT_TRUE(from_file && from_setting);
  EXPECT_EQ(from_file->key, from_setting->key);
  EXPECT_EQ(from_file->key_id, from_setting->key_id);

  // The second line's first 56 characters are the base64 of the 42 key bytes: 2 for the algorithm,
  // 8 for the id and 32 for the key. That is 42 × 4 / 3 = 56.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  // Cutting 4 characters leaves 52, which still decode, so that case reaches the length check. The
  // 57 characters with '!' report base64 rather than length, so decoding is checked first. "XX"
  // plus 40 bytes has the right length but names another algorithm.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"untrusted comment: k\n", "public key: expected 2 lines, found 1"},
      {"comment\n" + key_line + "\n", "public key: the first line is not an untrusted comment"},
      {"untrusted comment: k\n" + key_line.substr(4) + "\n", "public key: the key line has the wrong length"},
      {"untrusted comment: k\n" + key_line + "!\n", "public key: the key line is not valid base64"},
      {"untrusted comment: k\n" + base64_encode("XX" + std::string(40, 'k')) + "\n",
       "public key: not an Ed25519 key"},
  };
  for (const auto& [text, error] : bad) {
    auto key = parse_public_key_file(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), error);
  }
  // A setting is rejected by its base64 before any field is looked at.
  EXPECT_EQ(parse_public_key_setting("not base64!").error(), "public key: the setting is not valid base64");
}

}  // namespace
}  // namespace kv::updates
