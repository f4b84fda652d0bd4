// Runs the tests with JUCE initialised on the main thread, which thus becomes the message
// thread: tests that need timers or asynchronous calls run the loop with runDispatchLoopUntil.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
