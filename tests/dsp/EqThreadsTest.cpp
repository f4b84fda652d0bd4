// The operator's thread changes settings while the mixer thread filters: only atomics meet, and
// whatever the mixer picks up mid-change it turns into finite, bounded sound.
#include "dsp/ChannelEq.h"
#include "dsp/EqCommands.h"

#include <gtest/gtest.h>

#include <thread>

TEST (EqThreads, SettingsChangeWhileTheMixerFilters)
{
    std::array<ChannelEq, 4> strips;
    std::atomic<bool> writerDone{ false };

    std::thread writer (
        [&]
        {
            const char* const texts[] = {
                "mic:low=+15,lomid=-15,lomid.q=4,himid=+15,high=-15,lowcut=300;out:eq=off",
                "mic:low=-15,low.f=40,high=+15,high.f=16000,lowcut=off;out:eq=on,lowcut=30",
                "board:lomid.f=100,himid.f=8000,himid.q=0.4;songs:eq=out,low=9",
            };
            for (int i = 0; i < 3000; ++i)
            {
                applyEqCommands ({ &strips[0], &strips[1], &strips[2], &strips[3] }, texts[i % 3]);
                if (i % 7 == 0)
                    strips[(size_t) i % 4].setFlat();
                if (i % 11 == 0)
                    (void) strips[(size_t) i % 4].responseDb (1000.0 + i);
            }
            writerDone = true;
        });

    juce::Random random (5);
    constexpr int frames = 480;
    float left[frames], right[frames];
    float largest = 0.0f;
    int blocks = 0;
    while (! writerDone.load() || blocks < 100)
    {
        for (auto& eq : strips)
        {
            for (int i = 0; i < frames; ++i)
            {
                left[i] = random.nextFloat() * 0.5f - 0.25f;
                right[i] = -left[i];
            }
            eq.process (left, right, frames);
            for (int i = 0; i < frames; ++i)
            {
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
                largest = std::max ({ largest, std::abs (left[i]), std::abs (right[i]) });
            }
        }
        ++blocks;
    }
    writer.join();
    // Three overlapping boosts of 15 dB raise 0.25 to about 45; a filter gone unstable would not stop there.
    EXPECT_LT (largest, 1000.0f);
}
