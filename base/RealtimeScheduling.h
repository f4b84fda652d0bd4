#pragma once

/** Asks the operating system to schedule the calling thread as real-time audio work, and gives
    the thread back its old scheduling when it leaves. Refusal is normal (a user without the
    rights): the thread then runs at its ordinary priority, and nothing is reported.
    One implementation file per platform. */
class RealtimeScheduling
{
public:
    /** Call on the thread itself. */
    RealtimeScheduling();
    /** Call on the same thread; reverts the change if one was made. */
    ~RealtimeScheduling();

    bool granted() const { return wasGranted; }

    /** What this platform's real-time scheduling is called in the log. */
    static const char* kind();

private:
    bool wasGranted = false;
    int oldPolicy = 0;
    int oldPriority = 0;
    void* task = nullptr; ///< the scheduler's registration, where the system hands one out
};
