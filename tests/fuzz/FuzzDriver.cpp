// Runs a fuzz target without libFuzzer, so the normal build and its tests
// exercise every target: each file of the corpus folders first, then a fixed
// number of inputs made from them by a seeded generator (byte changes,
// inserts, cuts, splices and the dictionary's tokens), and plain random
// bytes. The same seed gives the same inputs. A fault aborts, as under
// libFuzzer.
//
// Usage: fuzz_X_short [-runs=N] [-seed=N] [-max_len=N] [-dict=FILE] FOLDER...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Tokens of a dictionary in libFuzzer's format: one "quoted" token a line,
// with \\, \" and \xNN escapes; other lines are skipped.
std::vector<Bytes> readDictionary(const std::filesystem::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                ++i;
                if (line[i] == 'x' && i + 2 < close && hexValue(line[i + 1]) >= 0 &&
                    hexValue(line[i + 2]) >= 0) {
                    token.push_back(std::uint8_t(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2])));
                    i += 2;
                    continue;
                }
            }
            token.push_back(std::uint8_t(line[i]));
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::size_t maxLength, std::vector<Bytes> corpus,
            std::vector<Bytes> dictionary)
        : m_random(seed), m_maxLength(maxLength), m_corpus(std::move(corpus)),
          m_dictionary(std::move(dictionary)) {}

    Bytes next() {
        if (m_corpus.empty() || pick(8) == 0)
            return randomBytes(pick(m_maxLength + 1));
        Bytes input = m_corpus[pick(m_corpus.size())];
        const std::size_t changes = 1 + pick(8);
        for (std::size_t i = 0; i < changes; ++i)
            change(input);
        if (input.size() > m_maxLength)
            input.resize(m_maxLength);
        return input;
    }

private:
    std::size_t pick(std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_random);
    }
    std::uint8_t randomByte() { return std::uint8_t(pick(256)); }

    Bytes randomBytes(std::size_t length) {
        Bytes bytes(length);
        for (auto& b : bytes)
            b = randomByte();
        return bytes;
    }

    void change(Bytes& input) {
        const std::size_t at = pick(input.size() + 1);
        switch (pick(6)) {
        case 0: // replace a byte
            if (at < input.size())
                input[at] = randomByte();
            break;
        case 1: // insert a byte
            input.insert(input.begin() + std::ptrdiff_t(at), randomByte());
            break;
        case 2: // cut a piece
            if (at < input.size())
                input.erase(input.begin() + std::ptrdiff_t(at),
                            input.begin() + std::ptrdiff_t(at + pick(input.size() - at) + 1));
            break;
        case 3: // repeat a piece
            if (at < input.size()) {
                const Bytes piece(input.begin() + std::ptrdiff_t(at),
                                  input.begin() + std::ptrdiff_t(at + pick(input.size() - at) + 1));
                input.insert(input.begin() + std::ptrdiff_t(pick(input.size() + 1)), piece.begin(),
                             piece.end());
            }
            break;
        case 4: { // splice in a piece of another corpus file
            const Bytes& other = m_corpus[pick(m_corpus.size())];
            const std::size_t from = pick(other.size() + 1);
            const std::size_t length = pick(other.size() - from + 1);
            input.insert(input.begin() + std::ptrdiff_t(at), other.begin() + std::ptrdiff_t(from),
                         other.begin() + std::ptrdiff_t(from + length));
            break;
        }
        default: // insert a dictionary token
            if (!m_dictionary.empty()) {
                const Bytes& token = m_dictionary[pick(m_dictionary.size())];
                input.insert(input.begin() + std::ptrdiff_t(at), token.begin(), token.end());
            }
            break;
        }
    }

    std::mt19937_64 m_random;
    std::size_t m_maxLength;
    std::vector<Bytes> m_corpus;
    std::vector<Bytes> m_dictionary;
};

bool option(const std::string& argument, const char* name, std::string& value) {
    const std::string prefix = std::string("-") + name + "=";
    if (argument.rfind(prefix, 0) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t runs = 1000;
    std::uint64_t seed = 1;
    std::size_t maxLength = 4096;
    std::vector<Bytes> dictionary;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (option(argument, "runs", value)) {
            runs = std::stoull(value);
        } else if (option(argument, "seed", value)) {
            seed = std::stoull(value);
        } else if (option(argument, "max_len", value)) {
            maxLength = std::stoull(value);
        } else if (option(argument, "dict", value)) {
            dictionary = readDictionary(value);
        } else if (std::filesystem::is_directory(argument)) {
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                if (entry.is_regular_file())
                    corpus.push_back(readFile(entry.path()));
        } else {
            std::fprintf(stderr, "not a folder or option: %s\n", argument.c_str());
            return 2;
        }
    }
    for (const Bytes& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    Mutator mutator(seed, maxLength, corpus, std::move(dictionary));
    for (std::uint64_t i = 0; i < runs; ++i) {
        const Bytes input = mutator.next();
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu corpus files and %llu generated inputs passed\n", corpus.size(),
                static_cast<unsigned long long>(runs));
    return 0;
}
