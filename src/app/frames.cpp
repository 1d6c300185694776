#include "app/frames.hpp"
