// The station's page, built into the binary: it needs no file beside the
// program and fetches nothing from outside.
#pragma once

#include <cstddef>
#include <string>

namespace ovserve {

struct PageAsset {
    const char* path;           // as requested: "/", "/app.js"
    const char* type;           // its Content-Type
    const unsigned char* data;  // its bytes
    size_t size;                // how many
};

// The asset served at path, or null.
const PageAsset* FindPageAsset(const std::string& path);

}  // namespace ovserve
