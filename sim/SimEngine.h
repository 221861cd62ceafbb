// The simulated scan engine as tests, tools and demos use it: the Simulator
// and the frame helpers for expectations.
#pragma once

#include "FrameText.h"
#include "Simulator.h"
