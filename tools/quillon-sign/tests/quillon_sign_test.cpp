// quillon-sign as the maker runs it: a key pair, signatures the updater accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "testing/pty_peer.h"
#include "update/signature.h"

namespace {

using quillon::platform::RunProcess;

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(QuillonSign, KeygenSignVerify) {
    quillon::testing::TempDir dir;
    const std::string secret = (dir.path() / "update.key").string();
    auto made = RunProcess({QUILLON_SIGN_PROGRAM, "keygen", "--secret", secret}, 10000);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto key = quillon::update::PublicKeyFromHex(made.output);
    ASSERT_TRUE(key) << made.output;
    // A second keygen never replaces the secret key.
    const std::string before = Read(secret);
    EXPECT_NE(RunProcess({QUILLON_SIGN_PROGRAM, "keygen", "--secret", secret}, 10000).exitCode, 0);
    EXPECT_EQ(Read(secret), before);

    const auto program = dir.path() / "QUILLON.EXE";
    std::ofstream(program, std::ios::binary) << "program bytes";
    auto signedRun = RunProcess({QUILLON_SIGN_PROGRAM, "sign", "--secret", secret, program.string()}, 10000);
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
    const std::string signature = Read(program.string() + ".sig");
    std::vector<std::uint8_t> data{'p', 'r', 'o', 'g', 'r', 'a', 'm', ' ', 'b', 'y', 't', 'e', 's'};
    EXPECT_TRUE(quillon::update::VerifySignature(data, signature, *key));

    const std::string hex = quillon::update::ToHex(key->data(), key->size());
    EXPECT_EQ(RunProcess({QUILLON_SIGN_PROGRAM, "verify", "--public", hex, program.string()}, 10000).exitCode, 0);
    std::ofstream(program, std::ios::binary) << "tampered bytes";
    EXPECT_EQ(RunProcess({QUILLON_SIGN_PROGRAM, "verify", "--public", hex, program.string()}, 10000).exitCode, 1);
}

}  // namespace
