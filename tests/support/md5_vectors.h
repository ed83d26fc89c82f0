/*
 * MD5 known-answer vectors with the digest in upper-case hex. A 55-byte input fits one 64-byte
 * block with its padding (55 + 1 + 8 = 64); at 56 bytes the padding spills into a second block (65
 * > 64); at 64 bytes a whole padding block follows. The last input is built with an explicit
 * length of 4, so its zero byte is kept.
 */
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One input and the digest expected for it.
struct Md5Vector {
    std::string input;
    std::string hex;
};

// RFC 1321's test suite, plus inputs around the 56- and 64-byte padding edges and a long one.
inline std::vector<Md5Vector> md5Vectors() {
    return {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'x'), "04364420E25C512FD958A70738AA8F72"},
        {std::string(56, 'x'), "668A72D5BA17F08E62DABCAFAD6DB14B"},
        {std::string(64, 'x'), "C1BB4F81D892B2D57947682AEB252456"},
        {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
        {std::string("\x00\xFF\x80\x7F", 4), "35913419231430075897C28E5E159B65"},
    };
}

}  // namespace testsupport
