#pragma once

#include "Themes.h"

/** Sets the language for one test and forgets it afterwards, so the next query reads the settings file. */
struct LanguageGuard
{
    explicit LanguageGuard(bool english) { ui::currentLang = english ? 1 : 0; }
    ~LanguageGuard() { ui::currentLang = -1; }
};

/** Shows a theme for one test and puts DAVAV back afterwards. */
struct ThemeGuard
{
    explicit ThemeGuard(int id)
    {
        ui::currentTheme = id;
        ui::applyTheme(false);
    }
    ~ThemeGuard()
    {
        ui::currentTheme = 0;
        ui::applyTheme(false);
        ui::currentTheme = -1;
    }
};
