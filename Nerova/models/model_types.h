#pragma once
// Every value type through which Nerova talks about models, in one include.
#include "Nerova/models/installed_model.h"
#include "Nerova/models/model_downloading.h"
#include "Nerova/models/model_install_state.h"
#include "Nerova/models/model_library_error.h"
#include "Nerova/models/model_library_event.h"
#include "Nerova/models/speech_model_descriptor.h"
#include "Nerova/models/speech_model_id.h"
