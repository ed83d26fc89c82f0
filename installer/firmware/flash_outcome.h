#pragma once

#include "installer/context/outcome.h"

// How an update of the printer's firmware ended, over its port or through its waiting loader.
enum class FlashEnd {
    Ok,            // the printer runs the image
    NotFlashed,    // no port took the image (unreadable image, no port opened, the loader failed)
    NotConfirmed,  // a port took the image, but the printer there does not run it
    NoPrinter,     // nothing to update: no printer answered, and no loader waits that an image fits
};

// port: where the printer was found after the flash (else the port that took the image); none
// when NotFlashed. code: with NotFlashed, the number of the loader's failure (LoaderErrorText;
// after an update over the printer's port the one FlashFirmwareByDeviceType names), 0 when no
// attempt wrote an error line; 0 with every other ending.
using FlashOutcome = Outcome<FlashEnd>;
