// quillon-sign: the update key pair and the detached signatures (NAME.sig)
// that the update server keeps beside each program file.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/files.h"
#include "update/install.h"
#include "update/signature.h"

using namespace quillon::update;

namespace {

std::optional<std::string> ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Keygen(const std::string& secretFile) {
    // The secret key is created once and never overwritten: losing it means
    // every installed program must be rebuilt with a new public key.
    int fd = ::open(secretFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::cerr << "quillon-sign: cannot create " << secretFile << " (it must not exist yet)\n";
        return 1;
    }
    KeyPair k = MakeKeyPair();
    std::string text = ToHex(k.secretKey.data(), k.secretKey.size()) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::cerr << "quillon-sign: cannot write " << secretFile << "\n";
        return 1;
    }
    std::cout << ToHex(k.publicKey.data(), k.publicKey.size()) << "\n";
    return 0;
}

int Sign(const std::string& secretFile, const std::vector<std::string>& files) {
    auto text = ReadText(secretFile);
    auto key = text ? SecretKeyFromHex(*text) : std::nullopt;
    if (!key) {
        std::cerr << "quillon-sign: " << secretFile << " holds no secret key\n";
        return 1;
    }
    for (const std::string& file : files) {
        auto data = ReadWholeFile(file, kInstallLimit);
        if (!data) {
            std::cerr << "quillon-sign: cannot read " << file << "\n";
            return 1;
        }
        Signature s = SignData(*data, *key);
        if (!quillon::platform::WriteFileAtomically(file + ".sig", std::vector<std::uint8_t>(s.begin(), s.end()))) {
            std::cerr << "quillon-sign: cannot write " << file << ".sig\n";
            return 1;
        }
        std::cout << file << ".sig\n";
    }
    return 0;
}

int Verify(const std::string& publicHex, const std::string& file) {
    auto key = PublicKeyFromHex(publicHex);
    if (!key) {
        std::cerr << "quillon-sign: the public key must be 64 hexadecimal digits\n";
        return 2;
    }
    auto data = ReadWholeFile(file, kInstallLimit);
    auto sig = ReadText(file + ".sig");
    if (!data || !sig) {
        std::cerr << "quillon-sign: cannot read " << file << " or " << file << ".sig\n";
        return 2;
    }
    bool good = VerifySignature(*data, *sig, *key);
    std::cout << file << (good ? ": good signature\n" : ": BAD signature\n");
    return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quillon-sign: update keys and signatures of program files"};
    app.require_subcommand(1);
    std::string secret, publicHex, file;
    std::vector<std::string> files;

    auto* keygen = app.add_subcommand("keygen", "make a key pair; writes the secret key, prints the public key");
    keygen->add_option("--secret", secret, "file for the secret key (created, never overwritten)")->required();
    auto* sign = app.add_subcommand("sign", "write FILE.sig beside each file");
    sign->add_option("--secret", secret, "the secret key file")->required();
    sign->add_option("files", files, "program files as the server holds them")->required();
    auto* verify = app.add_subcommand("verify", "check FILE against FILE.sig");
    verify->add_option("--public", publicHex, "the public key (64 hex digits)")->required();
    verify->add_option("file", file, "the signed file")->required();
    CLI11_PARSE(app, argc, argv);

    if (*keygen) return Keygen(secret);
    if (*sign) return Sign(secret, files);
    return Verify(publicHex, file);
}
