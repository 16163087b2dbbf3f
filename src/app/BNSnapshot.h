#pragma once

#include <nlohmann/json.hpp>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"

// The display model's properties (keys named as the properties, the image by
// its name) plus the link's port and state, as one JSON object.
nlohmann::json BNSnapshot(const BNDisplayModel& model, const BNSerialControl& link);
