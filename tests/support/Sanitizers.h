#pragma once
// Which sanitizer the build runs under, as GCC (__SANITIZE_*__) and clang
// (__has_feature) each say it: KORVEL_ADDRESS_SANITIZER and
// KORVEL_THREAD_SANITIZER are 1 under theirs and 0 otherwise.

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KORVEL_ADDRESS_SANITIZER
#define KORVEL_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define KORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEL_THREAD_SANITIZER 1
#endif
#endif
#ifndef KORVEL_THREAD_SANITIZER
#define KORVEL_THREAD_SANITIZER 0
#endif
