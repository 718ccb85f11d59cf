#include "engine/power_manager_object.h"

CPowerManagerObject::~CPowerManagerObject() = default;
