/*
 * Gives the abstract base its out-of-line destructor, which anchors the vtable here.
 */
#include "server/RouteModule.h"

RouteModule::~RouteModule() = default;
