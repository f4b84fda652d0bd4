#pragma once

#include <functional>

/** Runs the message loop (tests run on the message thread) until condition() holds; false when
    timeoutMs passed first. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);
