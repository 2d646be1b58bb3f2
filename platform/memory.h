// What the tools ask of the system's memory beyond the C library.
#pragma once

#include <cstddef>

// The size of a large page: one entry of the system's page tables that maps
// this much memory at once, so that touching it takes one fault instead of
// one for each small page.
constexpr size_t large_page_size = size_t(2) << 20;

// Asks that the memory from start (a multiple of large_page_size), size
// bytes of it (a multiple as well), be given as large pages when first
// touched. A hint: where the system has no such pages, or none to spare,
// the memory stays as it is.
void platform_advise_large_pages(void* start, size_t size);

// Gives the whole pages within size bytes from start back to the system:
// the caller will not read their bytes again before writing them, and the
// memory stays the caller's, to be written again as it likes. Where the
// system cannot take them back, they stay as they are.
void platform_release_pages(void* start, size_t size);
