/*
 * Computes an MD5 digest through the Windows CNG (BCrypt) provider: it opens the MD5 algorithm,
 * creates a hash object from it, feeds the bytes in chunks and finishes into a fixed-size digest.
 * Both handles are held by UniqueHandle, so every return path closes them, the hash before the
 * algorithm because it is declared later. A failing BCrypt status becomes a Windows error code
 * returned as a failure.
 */
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <climits>

#include "platform/md5.h"
#include "platform/win32/win32_handles.h"

namespace platform {
namespace {

struct AlgorithmTraits {
    static BCRYPT_ALG_HANDLE none() { return nullptr; }
    static bool valid(BCRYPT_ALG_HANDLE h) { return h != nullptr; }
    static void close(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct HashTraits {
    static BCRYPT_HASH_HANDLE none() { return nullptr; }
    static bool valid(BCRYPT_HASH_HANDLE h) { return h != nullptr; }
    static void close(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }
};

// BCrypt answers NTSTATUS values; callers get the Windows error code they stand for.
Status ntFailure(NTSTATUS status) {
    const ULONG code = RtlNtStatusToDosError(status);
    // RtlNtStatusToDosError answers ERROR_MR_MID_NOT_FOUND for a status it cannot map; such
    // failures are reported as the generic failure code instead.
    return failure(code == ERROR_MR_MID_NOT_FOUND ? err::kGenFailure : code);
}

}  // namespace

Result<Md5Digest> md5(std::string_view bytes) {
    BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return ntFailure(status);
    }
    win32::UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmTraits> algorithm(rawAlgorithm);
    BCRYPT_HASH_HANDLE rawHash = nullptr;
    status = BCryptCreateHash(algorithm.get(), &rawHash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return ntFailure(status);
    }
    win32::UniqueHandle<BCRYPT_HASH_HANDLE, HashTraits> hash(rawHash);
    // BCryptHashData takes at most ULONG bytes at a time.
    for (size_t offset = 0; offset < bytes.size();) {
        // For example, 5 GiB of input on a 64-bit build is fed as 4294967295 bytes, then the
        // remaining 1073741825; an empty input skips the loop and finishes an empty hash.
        const size_t chunk = std::min<size_t>(bytes.size() - offset, ULONG_MAX);
        status = BCryptHashData(hash.get(),
                                reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)),
                                static_cast<ULONG>(chunk), 0);
        if (!BCRYPT_SUCCESS(status)) {
            return ntFailure(status);
        }
        offset += chunk;
    }
    Md5Digest digest{};
    status = BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        return ntFailure(status);
    }
    return digest;
}

}  // namespace platform
