#pragma once

/** @brief Every stored setting, typed, with its default (filled in by the settings work). */
struct Settings
{
};
