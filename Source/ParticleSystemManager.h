// The Ocean's list of the wake particle systems. Each frame it draws those whose last burst is
// still in the air. It does not own the systems: the wake manager that created them deletes them.
// Not a MemObject: the Ocean creates it with plain new; its list nodes come from the current
// Allocator.
#ifndef WAVORA_PARTICLE_SYSTEM_MANAGER_H
#define WAVORA_PARTICLE_SYSTEM_MANAGER_H

#include <list>

#include "WavoraAllocator.h"

namespace Wavora {

class ParticleSystem;

class ParticleSystemManager {
public:
    typedef std::list<ParticleSystem*, WavoraAllocator<ParticleSystem*> > SystemList;

    ParticleSystemManager();
    // Frees the list nodes only; the systems are never touched.
    virtual ~ParticleSystemManager();

    // Appends a system (null is ignored). The list's length limit raises std::length_error.
    void AddParticleSystem(ParticleSystem* system);

    // Forgets a system (every entry of it); the system itself is not touched. Its owner calls this
    // before deleting a system that the manager still lists.
    void RemoveParticleSystem(ParticleSystem* system);

    // Draws, in list order, every system whose endTime is after 'time' (strictly). A system that
    // never emitted has endTime 0 and is skipped.
    void Draw(double time);

    const SystemList& GetParticleSystems() const { return systems; }

    ParticleSystemManager(const ParticleSystemManager&) = delete;
    ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

private:
    SystemList systems;
};

} // namespace Wavora

#endif
