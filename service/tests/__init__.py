"""The service's tests, run from the project's folder: python3 -m unittest service.tests.test_booth_api"""
