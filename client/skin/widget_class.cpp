#include "widget_class.h"

widget_class::~widget_class() = default;
