#pragma once

#include <cstddef>

// One picture embedded in the program at build time: the bytes of a PNG file.
struct EmbeddedResource {
    const char* name;          // the file name without ".png", e.g. "iconEQ"
    const unsigned char* data;
    std::size_t size;          // bytes
};

// Every embedded picture, in file-name order (resources/embed.cmake writes them).
extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;
