#pragma once
// Sets an environment variable for the life of the object (a null value
// unsets it), and puts back what it was.

#include <QByteArray>
#include <QtGlobal>

class Ambiente {
public:
    Ambiente(const char* nome, const QByteArray& valore) : m_nome(nome), m_prima(qgetenv(nome))
    {
        if (valore.isNull())
            qunsetenv(nome);
        else
            qputenv(nome, valore);
    }
    ~Ambiente()
    {
        if (m_prima.isNull())
            qunsetenv(m_nome);
        else
            qputenv(m_nome, m_prima);
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

private:
    const char* m_nome;
    QByteArray m_prima;
};
