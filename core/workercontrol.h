#pragma once

namespace zarnel {

// How the monitor view and the Send dialog reach the port worker without
// knowing the port layer: the application wires the port link in. All
// three are called on the user-interface thread.
class WorkerControl {
  public:
    WorkerControl() = default;
    WorkerControl(const WorkerControl&) = delete;
    WorkerControl& operator=(const WorkerControl&) = delete;
    virtual ~WorkerControl() = default;

    // Starts the worker thread.
    virtual void Start() = 0;
    // Ends the worker: returns once it has left its loop and touches
    // nothing of its users any more.
    virtual void Stop() = 0;
    // Cuts the worker's current wait short, so that it sees a stop, a
    // reconnection request or a hand-off at once.
    virtual void Wake() = 0;
};

}  // namespace zarnel
