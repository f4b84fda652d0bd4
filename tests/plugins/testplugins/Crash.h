#pragma once

/** Ends this process with a real crash, as a faulty plugin would, without leaving a crash dump
    or a dialog behind. One file per platform. */
[[noreturn]] void crashThisProcess();
