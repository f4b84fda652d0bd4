/*
 * Starts the Python service as a child process with port 0, so that it picks a free port and
 * writes it into a file. The constructor then polls that file until a port appears, the process
 * ends or 20 s pass; a port still at 0 leaves running() false. admin sends HTTP calls to the
 * service's admin path with the header it expects, and the fault, log and reset helpers wrap it.
 * The destructor sends SIGTERM and waits up to 10 s.
 */
#include "support/ListeningService.h"

#include <csignal>

ListeningService::ListeningService (const juce::StringArray& extraArguments)
{
    const auto portFile = data / "port";
    // The service is a package run as a module; PYTHONPATH lets it be found from any folder.
    juce::StringArray args{ "python3",
                            "-m",
                            "service",
                            "--port",
                            "0",
                            "--port-file",
                            portFile.getFullPathName(),
                            "--data",
                            dataFolder().getFullPathName(),
                            "--admin",
                            "--quiet" };
    args.addArray (extraArguments);
    process = std::make_unique<ChildProgram> (
        args, std::map<std::string, std::string>{ { "PYTHONDONTWRITEBYTECODE", "1" },
                                                  { "PYTHONPATH", LUMENHALL_SOURCE_DIR } });

    // 1000 steps of 20 ms. A file read while still empty gives 0 and is read again on the next
    // step.
    for (int waited = 0; waited < 20000 && process->isRunning(); waited += 20)
    {
        if (portFile.existsAsFile())
        {
            port = portFile.loadFileAsString().trim().getIntValue();
            if (port > 0)
                break;
        }
        juce::Thread::sleep (20);
    }
}

ListeningService::~ListeningService()
{
    stop();
}

void ListeningService::stop()
{
    if (process != nullptr && process->isRunning())
    {
        process->sendSignal (SIGTERM);
        process->waitForExit (10000);
    }
}

juce::var ListeningService::admin (const juce::String& method, const juce::String& path, const juce::var& body) const
{
    auto url = juce::URL::createWithoutParsing (baseUrl() + "/admin" + path);
    // A void body sends no data. Any other body is posted as JSON text, with the verb set by
    // method.
    if (! body.isVoid())
        url = url.withPOSTData (juce::JSON::toString (body, true));
    int status = 0;
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders ("Content-Type: application/json\r\nx-lumenhall-admin: 1\r\n")
                             .withConnectionTimeoutMs (20000)
                             .withStatusCode (&status)
                             .withHttpRequestCmd (method);
    // A failed connection or a reply that is not JSON both yield a void var.
    if (auto stream = url.createInputStream (options))
        return juce::JSON::parse (stream->readEntireStreamAsString());
    return {};
}

void ListeningService::addFault (const juce::var& rule) const
{
    admin ("POST", "/faults", rule);
}

juce::Array<juce::var> ListeningService::requests() const
{
    juce::Array<juce::var> result;
    const auto reply = admin ("GET", "/log?since=0");
    // A reply without a "requests" array, such as the void result of a failed call, gives an empty
    // list.
    if (const auto* list = reply["requests"].getArray())
        result.addArray (*list);
    return result;
}

juce::Array<juce::var> ListeningService::requestsOf (const juce::String& method, const juce::String& pathPrefix) const
{
    juce::Array<juce::var> matching;
    for (const auto& r : requests())
        if (r["method"].toString() == method && r["path"].toString().startsWith (pathPrefix))
            matching.add (r);
    return matching;
}

void ListeningService::reset() const
{
    // An empty object rather than void, so the call carries "{}" as its body.
    admin ("POST", "/reset", juce::var (new juce::DynamicObject()));
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
