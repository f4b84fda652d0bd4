// Plays an earlier run of the program that had a plugin chain when it was killed: makes the
// shared block and signals for the id given as its argument, leaves a reply and a request
// signalled and sound in the block, says "ready" and waits to be killed.
#include "plugins/SharedAudioBlock.h"

#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    auto block = SharedAudioBlock::create (argv[1]);
    if (block == nullptr)
        return 1;
    for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
        block->left()[i] = block->right()[i] = 0.75f;
    block->signalRequest();
    block->signalReply();
    std::puts ("ready");
    std::fflush (stdout);
    for (;;)
        ::pause();
}
