#include "ParticleSystemManager.h"

#include "ParticleSystem.h"

namespace Wavora {

ParticleSystemManager::ParticleSystemManager() {}

ParticleSystemManager::~ParticleSystemManager() {}

void ParticleSystemManager::AddParticleSystem(ParticleSystem* system)
{
    if (system) systems.push_back(system);
}

void ParticleSystemManager::RemoveParticleSystem(ParticleSystem* system)
{
    if (system) systems.remove(system);
}

void ParticleSystemManager::Draw(double time)
{
    for (ParticleSystem* system : systems) {
        if (time < system->GetEndTime()) system->Draw(time);
    }
}

} // namespace Wavora
