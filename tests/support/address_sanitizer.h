// HEAP_UNDER_ADDRESS_SANITIZER: 1 when the test is built with the address sanitizer, which
// keeps its own heap (measures of the heap then say nothing), else 0. clang says so through
// __has_feature, gcc through __SANITIZE_ADDRESS__.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef HEAP_UNDER_ADDRESS_SANITIZER
#define HEAP_UNDER_ADDRESS_SANITIZER 0
#endif
