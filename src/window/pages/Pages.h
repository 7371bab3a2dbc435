#pragma once

// The wizard's six pages (MainComponent puts them in their order).
#include "window/pages/DownloadPage.h"
#include "window/pages/IntroductionPage.h"
#include "window/pages/MountPagePage.h"
#include "window/pages/PreCheckPage.h"
#include "window/pages/RestartPage.h"
#include "window/pages/RunInstallPage.h"
