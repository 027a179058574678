#pragma once

#include "tracking/settings.h"

// The service password of this run, asked for at the first sign-in.
class ServicePassword {
public:
    explicit ServicePassword(const ServiceSettings& settings) : m_settings(settings) {}

private:
    ServiceSettings m_settings;
};
