#pragma once
// The file names the digests' libraries are loaded by (linux/Hashing.cpp),
// as a seam: a test names a library that is not there to see how a failed
// load is reported.

namespace bytecarve::platform {

struct DigestLibraryNames {
    const char* crypto; // SHA-2, SHA-1, MD5: "libcrypto.so.3"
    const char* zlib;   // CRC-32: "libz.so.1"
};

// The names the program uses.
DigestLibraryNames RealDigestLibraryNames();

// Uses names from now on, forgetting what was loaded (the libraries stay
// mapped), and returns the names they replace. Only while no digest exists.
DigestLibraryNames ReplaceDigestLibraryNames(DigestLibraryNames names);

} // namespace bytecarve::platform
