// A program that records the service until it is killed: an engine on its real threads with a
// virtual input playing a tone. Its first line of output is the recording's path.
//   engine_recording_child MUSIC_FOLDER
#include "engine/AudioBackend.h"
#include "engine/Engine.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: engine_recording_child MUSIC_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    chooseAudioSystem ("virtual");
    Engine engine (Engine::Options{ true, false, nullptr, juce::File (argv[1]) });
    if (const auto error = engine.setSource (Engine::soundBoard, "Virtual Tone 48000 Hz"); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    if (const auto error = engine.startRecording(); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << engine.recordingPath() << std::endl;

    for (;;)
        juce::Thread::sleep (1000); // until the test kills the process
}
